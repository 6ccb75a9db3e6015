// The `.mrpack` import command: import_modpack.
#pragma once
#include "core/dispatch.h"

namespace ostrel {

void bind_mrpack_commands(Dispatcher& d);

}  // namespace ostrel
