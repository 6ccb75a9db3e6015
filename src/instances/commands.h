// Commands of instances: listing, create, rename, launch settings, duplicate,
// delete and the screenshot gallery.
#pragma once
#include "core/dispatch.h"

namespace ostrel {
void bind_instances_commands(Dispatcher& d);
}
