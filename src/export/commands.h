// The modpack commands around Modrinth packs: export_preview and export_mrpack
// (an instance as a `.mrpack`) and install_modpack_project (a catalogue pack
// as a new instance).
#pragma once
#include "core/dispatch.h"

namespace ostrel {

void bind_export_commands(Dispatcher& d);

}  // namespace ostrel
