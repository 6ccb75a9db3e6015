/*
 * Gives the program a single call that registers its commands.
 */
#pragma once
#include "core/dispatch.h"

namespace ostrel {
void bind_all_commands(Dispatcher& d);
}
