/*
 * Finds the program's own file through /proc and wraps dlopen and dlsym; the handle from
 * load_module is what module_symbol searches.
 */
#include "platform/module.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/platform.h"

namespace ostrel::platform {

Result<std::filesystem::path> executable_path() {
  std::vector<char> buf(4096);
  const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
  // readlink cuts silently and adds no NUL: a result filling all 4096 bytes may be incomplete, so
  // it is refused, and the path's length comes from n.
  if (n <= 0 || static_cast<size_t>(n) >= buf.size())
    return fail("не удалось определить путь к программе: " + os_error_text(errno));
  return std::filesystem::path(std::string(buf.data(), static_cast<size_t>(n)));
}

std::string module_file_name(const std::string& stem) { return stem + ".so"; }

Result<void*> load_module(const std::filesystem::path& module) {
  // RTLD_NOW: a missing library shows here, not as a crash in the middle of a run.
  void* handle = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    // dlerror clears its message when read, so it is called once and its text copied.
    const char* why = ::dlerror();
    return fail(why ? std::string(why) : "не удалось загрузить " + module.string());
  }
  return handle;
}

void* module_symbol(void* module, const char* symbol) { return module ? ::dlsym(module, symbol) : nullptr; }

}  // namespace ostrel::platform
