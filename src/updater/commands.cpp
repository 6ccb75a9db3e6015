/*
 * Binds the self-update commands to the dispatcher: the info command answers immediately, while
 * the check and the install run as tasks and work on the app's UpdateState.
 */
#include "updater/commands.h"

#include "updater/self_update.h"

namespace ostrel {

void bind_updater_commands(Dispatcher& d) {
  d.bind({"vizovide_info", Runs::Immediate, {}}, [](App& app, const Args&) -> Result<Answer> {
    return Answer::of(updater::vizovide_info(app));
  });
  d.bind({"check_vizovide_update", Runs::Task, {}}, [](App& app, const Args&) -> Result<Answer> {
    OSTREL_TRY(OrderedJson check, updater::check_vizovide_update(app, app.state<UpdateState>()));
    return Answer::of(check);
  });
  d.bind({"install_vizovide_update", Runs::Task, {}}, [](App& app, const Args&) -> Result<Answer> {
    OSTREL_CHECK(updater::install_vizovide_update(app, app.state<UpdateState>()));
    // Success carries no data; a failed install has already returned through OSTREL_CHECK.
    return Answer::null();
  });
}

}  // namespace ostrel
