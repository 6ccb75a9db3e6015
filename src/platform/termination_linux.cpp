#include "platform/termination.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <thread>

namespace ostrel::platform {

void watch_for_end(std::function<void()> on_end) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  struct Shared {
    std::function<void()> fn;
    std::atomic<bool> fired{false};
    void fire() {
      if (!fired.exchange(true)) fn();
    }
  };
  auto shared = std::make_shared<Shared>();
  shared->fn = std::move(on_end);
  std::thread([shared, set] {
    int sig = 0;
    while (sigwait(&set, &sig) != 0) {
    }
    shared->fire();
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
