// Commands of offline skins: lookup by nickname, default model, dropped skin files.
#pragma once
#include "core/dispatch.h"

namespace ostrel {
void bind_offline_skin_commands(Dispatcher& d);
}
