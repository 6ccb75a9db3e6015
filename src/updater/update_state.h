// The update found by the last check, kept for the install that may follow.
#pragma once
#include <mutex>
#include <optional>

#include "core/json.h"

namespace ostrel {

struct UpdateState {
  std::mutex mu;
  std::optional<Json> found;
};

}  // namespace ostrel
