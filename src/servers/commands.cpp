#include "servers/commands.h"

#include "servers/ping.h"
#include "servers/saved_servers.h"

namespace ostrel {

// The table runs both on the blocking pool already, so their bodies read files
// and talk to the network directly.
void bind_servers_commands(Dispatcher& d) {
  d.bind("saved_servers", [](App&, const Args&) -> Result<Answer> {
    return Answer::of(servers::serialize_saved_servers(servers::saved_servers_blocking()));
  });
  d.bind("ping_server", [](App&, const Args& a) -> Result<Answer> {
    return Answer::of(servers::ping_server(a.text("address")).to_json());
  });
}

}  // namespace ostrel
