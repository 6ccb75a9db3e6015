// The saved-server list and the server status query.
#pragma once
#include "core/dispatch.h"

namespace ostrel {

void bind_servers_commands(Dispatcher& d);

}  // namespace ostrel
