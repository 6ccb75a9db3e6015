#include "shell/window_loader.h"

#include "platform/module.h"
#include "shell/window_entry.h"

namespace ostrel::shell {

Result<void*> sibling_module_entry(const std::string& stem, const char* symbol) {
  OSTREL_TRY(std::filesystem::path self, platform::executable_path());
  const auto module = self.parent_path() / platform::module_file_name(stem);
  OSTREL_TRY(void* handle, platform::load_module(module));
  void* entry = platform::module_symbol(handle, symbol);
  if (!entry) return fail("в " + module.string() + " нет " + symbol);
  return entry;
}

Result<std::unique_ptr<Frontend>> open_window_frontend(int& argc, char**& argv) {
  auto entry = sibling_module_entry("ostrel-window", kWindowEntry);
  if (!entry) return fail("Не удалось открыть окно лаунчера: " + entry.error());
  Frontend* fe = reinterpret_cast<WindowEntry>(*entry)(kWindowAbi, &argc, &argv);
  if (!fe) return fail("Не удалось открыть окно лаунчера: модуль окна от другой сборки");
  return std::unique_ptr<Frontend>(fe);
}

}  // namespace ostrel::shell
