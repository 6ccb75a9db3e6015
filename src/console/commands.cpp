/*
 * Binds the command that returns an instance's kept console lines as a JSON array, empty when the
 * instance has no session.
 */
#include "console/commands.h"

#include "console/console.h"

namespace ostrel {

namespace {
constexpr Arg<Kind::Path> kInstanceId{"instanceId"};
}  // namespace

void bind_console_commands(Dispatcher& d) {
  d.bind({"console_snapshot", Runs::Immediate, {kInstanceId}}, [](App& app, const Args& a) -> Result<Answer> {
    return Answer::of(console_lines_json(console_snapshot(app.state<Console>(), a[kInstanceId])));
  });
}

}  // namespace ostrel
