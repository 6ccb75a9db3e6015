// Opens the window front end from its module beside the program, so the window
// libraries load only when a window is wanted.
#pragma once
#include <memory>

#include "core/result.h"
#include "core/startup.h"

namespace ostrel::shell {

Result<std::unique_ptr<Frontend>> open_window_frontend(int& argc, char**& argv);

}  // namespace ostrel::shell
