#include "core/commands.h"

#include "core/game_dir.h"

namespace ostrel {

void bind_core_commands(Dispatcher& d) {
  d.bind("game_dir_info", [](App&, const Args&) -> Result<Answer> { return Answer::of(game_dir_info()); });
  d.bind("check_game_dir", [](App&, const Args& a) -> Result<Answer> {
    return Answer::of(inspect_game_dir(a.text("path")).to_json());
  });
}

}  // namespace ostrel
