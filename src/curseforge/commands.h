// The CurseForge catalogue commands: search_curseforge, install_curseforge and
// install_curseforge_modpack.
#pragma once
#include "core/dispatch.h"

namespace ostrel {

void bind_curseforge_commands(Dispatcher& d);

}  // namespace ostrel
