// Ending a server-like run from outside: a termination signal or the end of
// standard input.
#pragma once
#include <functional>

namespace ostrel::platform {

// Call before any other thread starts: the signals are held back in every
// thread started later and waited for on a thread of their own. `on_end` runs
// once, on one of the watching threads, at SIGTERM, SIGINT or when standard
// input is closed (at once when it is closed already). A signal that comes
// after that ends the process at once with 128 + its number.
void watch_for_end(std::function<void()> on_end);

}  // namespace ostrel::platform
