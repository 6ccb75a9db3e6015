// Handing a web address, a file or a folder to the desktop's default program.
#pragma once
#include <filesystem>
#include <string>

#include "base/result.h"

namespace ostrel::platform {

// Starts the desktop's opener (xdg-open here, explorer on Windows) with
// `target` as its one argument, without a shell and without waiting for it.
// The error is the system's text for why it could not be started.
Status open_detached(const std::string& target);

// Shows the file selected in its folder by the desktop's file manager
// (org.freedesktop.FileManager1.ShowItems over the session bus here). Fails
// when there is no session bus or no file manager answers; nothing is started
// to provide one.
Status show_in_file_manager(const std::filesystem::path& file);

}  // namespace ostrel::platform
