#include "launch/commands.h"

#include "launch/launch_routine.h"

namespace ostrel {

void bind_launch_commands(Dispatcher& d) {
  // Its arguments are those of a launch request, declared beside their reader.
  d.bind({"launch_minecraft", Runs::TaskWithBlockingSteps, game::launch_request_args()}, [](App& app, const Args& a) -> Result<Answer> {
    auto r = launch::launch_minecraft(app, game::launch_request_from_args(a));
    if (!r) return fail(r.error());
    return Answer::of(game::launch_result_json(*r));
  });
}

}  // namespace ostrel
