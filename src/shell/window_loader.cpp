#include "shell/window_loader.h"

#include "platform/module.h"
#include "shell/window_entry.h"

namespace ostrel::shell {

Result<std::unique_ptr<Frontend>> open_window_frontend(int& argc, char**& argv) {
  OSTREL_TRY(std::filesystem::path self, platform::executable_path());
  const auto module = self.parent_path() / platform::module_file_name("ostrel-window");
  auto handle = platform::load_module(module);
  if (!handle) return fail("Не удалось открыть окно лаунчера: " + handle.error());
  void* entry = platform::module_symbol(*handle, kWindowEntry);
  if (!entry) return fail("Не удалось открыть окно лаунчера: в " + module.string() + " нет " + kWindowEntry);
  Frontend* fe = reinterpret_cast<WindowEntry>(entry)(kWindowAbi, &argc, &argv);
  if (!fe) return fail("Не удалось открыть окно лаунчера: модуль окна от другой сборки (" + module.string() + ")");
  return std::unique_ptr<Frontend>(fe);
}

}  // namespace ostrel::shell
