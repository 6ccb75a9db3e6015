/*
 * Hands the found release from check to install under one mutex.
 */
#include "updater/update_state.h"

namespace ostrel {

void UpdateState::store(std::optional<updater::FeedRelease> found) {
  std::lock_guard lock(mu_);
  found_ = std::move(found);
}

std::optional<updater::FeedRelease> UpdateState::take() {
  std::lock_guard lock(mu_);
  auto out = std::move(found_);
  // A moved-from optional still counts as holding a value; reset empties it.
  found_.reset();
  return out;
}

}  // namespace ostrel
