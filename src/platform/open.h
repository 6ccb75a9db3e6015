// Handing a web address, a file or a folder to the desktop's default program.
#pragma once
#include <string>

#include "core/result.h"

namespace ostrel::platform {

// Starts the desktop's opener (xdg-open here, explorer on Windows) with
// `target` as its one argument, without a shell and without waiting for it.
// The error is the system's text for why it could not be started.
Status open_detached(const std::string& target);

}  // namespace ostrel::platform
