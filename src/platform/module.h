// Code loaded at run time: the window lives in a module of its own, and
// libraries only some commands need are loaded when first used, so a headless
// `invoke` does not pay for loading them.
#pragma once
#include <filesystem>
#include <string>

#include "base/result.h"

namespace ostrel::platform {

// The running program's own file.
Result<std::filesystem::path> executable_path();

// "<stem>.so" here, "<stem>.dll" on Windows.
std::string module_file_name(const std::string& stem);

// Loads a module by path, or a system library by its file name (searched the
// system's usual way); it stays loaded for the life of the process.
Result<void*> load_module(const std::filesystem::path& module);

// The symbol in a loaded module; null when it has none.
void* module_symbol(void* module, const char* symbol);

// Sets fn to the symbol, typed; false when the module has none.
template <class F>
bool bind_symbol(void* module, const char* symbol, F& fn) {
  fn = reinterpret_cast<F>(module_symbol(module, symbol));
  return fn != nullptr;
}

}  // namespace ostrel::platform
