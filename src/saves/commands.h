// The world commands: listing, backups, restore and transfer.
#pragma once
#include "core/dispatch.h"

namespace ostrel {

void bind_saves_commands(Dispatcher& d);

}  // namespace ostrel
