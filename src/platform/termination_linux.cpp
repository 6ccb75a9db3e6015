#include "platform/termination.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <thread>

namespace ostrel::platform {

void watch_for_end(std::function<void()> on_end) {
  // A parent may have left SIGTERM ignored; then it would never be seen.
  signal(SIGTERM, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  struct Shared {
    std::function<void()> fn;
    std::atomic<bool> fired{false};
    // Whether this call began the end.
    bool fire() {
      if (fired.exchange(true)) return false;
      fn();
      return true;
    }
  };
  auto shared = std::make_shared<Shared>();
  shared->fn = std::move(on_end);
  // The watcher stays for the whole run: a signal that comes once the end has
  // begun (standard input closed, an earlier signal) ends the process at once,
  // so that no state of the run is left in which a signal does nothing.
  std::thread([shared, set] {
    for (;;) {
      int sig = 0;
      if (sigwait(&set, &sig) != 0) continue;
      if (!shared->fire()) std::_Exit(128 + sig);
    }
  }).detach();
  std::thread([shared] {
    char buf[256];
    for (;;) {
      ssize_t n = ::read(0, buf, sizeof buf);
      if (n > 0) continue;
      if (n < 0 && errno == EINTR) continue;
      break;
    }
    shared->fire();
  }).detach();
}

}  // namespace ostrel::platform
