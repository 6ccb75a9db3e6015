// The pending device-code sign-in and its cancel flag.
#pragma once
#include <atomic>
#include <mutex>
#include <optional>

#include "core/json.h"

namespace ostrel {

struct LoginState {
  std::mutex mu;
  std::optional<Json> pending;  // the device code being polled
  std::atomic<bool> cancel{false};
};

}  // namespace ostrel
