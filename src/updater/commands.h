// The launcher's self-update commands: vizovide_info, check_vizovide_update,
// install_vizovide_update.
#pragma once
#include "core/dispatch.h"

namespace ostrel {

void bind_updater_commands(Dispatcher& d);

}  // namespace ostrel
