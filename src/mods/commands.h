// Commands of an instance's content: mod files, resource packs and shader packs.
#pragma once
#include "core/dispatch.h"

namespace ostrel {
void bind_mods_commands(Dispatcher& d);
}
