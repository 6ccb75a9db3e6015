#include "servers/commands.h"

#include "core/game_dir.h"
#include "servers/ping.h"
#include "servers/saved_servers.h"

namespace ostrel {

namespace {
constexpr Arg<Kind::Text> kAddress{"address"};
}  // namespace

// Both run on the blocking pool, so their bodies read files and talk to the
// network directly.
void bind_servers_commands(Dispatcher& d) {
  d.bind({"saved_servers", Runs::Blocking, {}}, [](App&, const Args&) -> Result<Answer> {
    return Answer::of(servers::serialize_saved_servers(servers::saved_servers_blocking(game_dir())));
  });
  d.bind({"ping_server", Runs::Blocking, {kAddress}}, [](App&, const Args& a) -> Result<Answer> {
    return Answer::of(servers::ping_server(a[kAddress]).to_json());
  });
}

}  // namespace ostrel
