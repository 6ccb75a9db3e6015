#include "console/commands.h"

#include "console/console.h"

namespace ostrel {

void bind_console_commands(Dispatcher& d) {
  d.bind({"console_snapshot", Runs::Immediate, {{"instanceId", Kind::Path}}}, [](App& app, const Args& a) -> Result<Answer> {
    return Answer::of(console_lines_json(console_snapshot(app.state<Console>(), a.text("instanceId"))));
  });
}

}  // namespace ostrel
