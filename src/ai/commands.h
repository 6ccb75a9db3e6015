// The AI modpack proposal command: generate_ai_modpack.
#pragma once
#include "core/dispatch.h"

namespace ostrel {

void bind_ai_commands(Dispatcher& d);

}  // namespace ostrel
