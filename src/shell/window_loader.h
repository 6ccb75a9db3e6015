// Opens the window front end from its module beside the program, so the window
// libraries load only when a window is wanted.
#pragma once
#include <filesystem>
#include <memory>
#include <string>

#include "core/result.h"
#include "core/startup.h"

namespace ostrel::shell {

Result<std::unique_ptr<Frontend>> open_window_frontend(int& argc, char**& argv);

// The entry function `symbol` of the module `stem` beside the program (the
// window, the loopback server) and the module's file; the error says which
// file or symbol is missing.
struct ModuleEntry {
  void* entry = nullptr;
  std::filesystem::path file;
};
Result<ModuleEntry> sibling_module_entry(const std::string& stem, const char* symbol);

}  // namespace ostrel::shell
