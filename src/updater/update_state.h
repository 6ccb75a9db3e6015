// The update found by the last check, kept for the install that may follow.
#pragma once
#include <mutex>
#include <optional>

#include "updater/feed.h"

namespace ostrel {

struct UpdateState {
  // Locked only to store or take, never across network work.
  void store(std::optional<updater::FeedRelease> found);
  std::optional<updater::FeedRelease> take();

 private:
  std::mutex mu_;
  std::optional<updater::FeedRelease> found_;
};

}  // namespace ostrel
