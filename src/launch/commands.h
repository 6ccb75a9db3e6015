// The launcher's main job: `launch_minecraft`.
#pragma once
#include "core/dispatch.h"

namespace ostrel {
void bind_launch_commands(Dispatcher& d);
}
