#include "launch/commands.h"

#include "game/game_process.h"
#include "launch/launch_routine.h"

namespace ostrel {

void bind_launch_commands(Dispatcher& d) {
  d.bind("launch_minecraft", [](App& app, const Args& a) -> Result<Answer> {
    auto r = launch::launch_minecraft(app, game::launch_request_from_args(a));
    if (!r) return fail(r.error());
    return Answer::of(game::launch_result_json(*r));
  });
  // The page asks while it lives: a game started before a restart of the
  // launcher, or by another launcher process, ends without a game-exit here.
  d.bind("running_games", [](App& app, const Args&) -> Result<Answer> {
    Json ids = Json::array();
    for (auto& id : game::running_instance_ids(app)) ids.push_back(std::move(id));
    return Answer::of(std::move(ids));
  });
}

}  // namespace ostrel
