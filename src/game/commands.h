// Commands of game installation and launch.
#pragma once
#include "core/dispatch.h"

namespace ostrel {
void bind_game_commands(Dispatcher& d);
}
