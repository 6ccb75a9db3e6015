/*
 * Finds a module file beside the running executable, loads it and looks up one symbol in it; the
 * window front end is opened through this path, and nothing here unloads the module afterwards.
 */
#include "shell/window_loader.h"

#include "platform/module.h"
#include "shell/window_entry.h"

namespace ostrel::shell {

Result<ModuleEntry> sibling_module_entry(const std::string& stem, const char* symbol) {
  OSTREL_TRY(std::filesystem::path self, platform::executable_path());
  ModuleEntry m;
  m.file = self.parent_path() / platform::module_file_name(stem);
  OSTREL_TRY(void* handle, platform::load_module(m.file));
  m.entry = platform::module_symbol(handle, symbol);
  if (!m.entry) return fail("в " + m.file.string() + " нет " + symbol);
  return m;
}

Result<std::unique_ptr<Frontend>> open_window_frontend(int& argc, char**& argv) {
  auto module = sibling_module_entry("ostrel-window", kWindowEntry);
  if (!module) return module.prefixed("Не удалось открыть окно лаунчера: ");
  // The entry function gets the ABI number first, so a module built with another value returns
  // null before it constructs a front end.
  Frontend* fe = reinterpret_cast<WindowEntry>(module->entry)(kWindowAbi, &argc, &argv);
  if (!fe) return fail("Не удалось открыть окно лаунчера: модуль окна от другой сборки (" + module->file.string() + ")");
  return std::unique_ptr<Frontend>(fe);
}

}  // namespace ostrel::shell
