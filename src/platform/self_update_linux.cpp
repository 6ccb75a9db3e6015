/*
 * Nothing is installed: the package path goes back inside a failure, and a restart re-executes the
 * running binary without its former arguments.
 */
#include "platform/self_update.h"

#include <unistd.h>

namespace ostrel::platform {

Status install_update_package(const std::filesystem::path& package, const std::string& version) {
  return fail("версия " + version + " скачана и проверена, но установить её нужно вручную: " + package.string());
}

void restart_launcher() {
  char self[] = "/proc/self/exe";
  char* argv[] = {self, nullptr};
  ::execv(self, argv);
}

}  // namespace ostrel::platform
