// The generated application context: identifier, version, the window, the
// asset scope, the updater's settings and the embedded interface files.
#pragma once
#include "core/startup.h"

namespace ostrel::shell {
Context generate_context();
}
