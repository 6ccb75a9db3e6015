// The count of running games, process-wide: the game start adds one once its
// output threads run, the exit watcher takes one away when the process ended,
// and the game-directory change refuses while it is not zero.
#pragma once
#include <atomic>
#include <cstdint>

namespace ostrel {

inline std::atomic<uint64_t> running_games{0};

}  // namespace ostrel
