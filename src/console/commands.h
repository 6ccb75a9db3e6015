// The console's command: `console_snapshot`.
#pragma once
#include "core/dispatch.h"

namespace ostrel {

void bind_console_commands(Dispatcher& d);

}  // namespace ostrel
