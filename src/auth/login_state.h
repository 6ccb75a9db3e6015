// The pending device-code sign-in and its cancel flag, shared by the sign-in
// commands. The mutex is held only to replace, copy or clear the pending
// sign-in, never across a request or a pause.
#pragma once
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace ostrel {

struct PendingLogin {
  std::string device_code;
  std::chrono::steady_clock::time_point deadline;
  uint64_t interval = 5;  // seconds between polls, at least 1
};

// The clocks and the pause of the sign-in; tests put in their own.
struct LoginClock {
  std::function<std::chrono::steady_clock::time_point()> monotonic = [] { return std::chrono::steady_clock::now(); };
  std::function<int64_t()> unix_ms = [] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
  };
  // Runs on the blocking pool, one call per pause.
  std::function<void(uint64_t seconds)> sleep = [](uint64_t s) {
    // A pause past a year is no pause a code outlives.
    std::this_thread::sleep_for(std::chrono::seconds(std::min<uint64_t>(s, 366ULL * 86400)));
  };
};

struct LoginState {
  std::mutex mu;
  std::optional<PendingLogin> pending;
  std::atomic<bool> cancelled{false};
  LoginClock clock;

  void set_pending(PendingLogin p) {
    std::lock_guard lk(mu);
    pending = std::move(p);
  }
  std::optional<PendingLogin> copy_pending() {
    std::lock_guard lk(mu);
    return pending;
  }
  void clear_pending() {
    std::lock_guard lk(mu);
    pending.reset();
  }
};

}  // namespace ostrel
