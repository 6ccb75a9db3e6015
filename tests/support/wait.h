// Waiting on a condition rather than on the clock: a test goes on the moment
// what it waits for holds, and gives up only at a generous limit.
#pragma once
#include <chrono>
#include <thread>

namespace ostrel::test {

// Asks `ready` until it holds or `limit` has passed; its last answer.
template <class Predicate>
bool wait_until(Predicate&& ready, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    if (ready()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return ready();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

}  // namespace ostrel::test
