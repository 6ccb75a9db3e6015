// The Modrinth catalogue commands: search_modrinth and install_mods.
#pragma once
#include "core/dispatch.h"

namespace ostrel {

void bind_modrinth_commands(Dispatcher& d);

}  // namespace ostrel
