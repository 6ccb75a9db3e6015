// Commands of the application core.
#pragma once
#include "core/dispatch.h"

namespace ostrel {
void bind_core_commands(Dispatcher& d);
}
