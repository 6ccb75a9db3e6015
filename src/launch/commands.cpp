#include "launch/commands.h"

#include "core/game_dir.h"
#include "game/game_process.h"
#include "launch/launch_routine.h"

namespace ostrel {

void bind_launch_commands(Dispatcher& d) {
  // Its arguments are those of a launch request, declared beside their reader.
  d.bind({"launch_minecraft", Runs::TaskWithBlockingSteps, game::launch_request_args()}, [](App& app, const Args& a) -> Result<Answer> {
    auto r = launch::launch_minecraft(app, game::launch_request_from_args(a));
    if (!r) return std::move(r).take_error();
    return Answer::of(game::launch_result_json(*r));
  });
  // The page asks while it lives: a game started before a restart of the
  // launcher, or by another launcher process, ends without a game-exit here.
  d.bind({"running_games", Runs::Blocking, {}}, [](App& app, const Args&) -> Result<Answer> {
    Json ids = Json::array();
    for (auto& id : game::running_instance_ids(app, game_dir())) ids.push_back(std::move(id));
    return Answer::of(std::move(ids));
  });
}

}  // namespace ostrel
