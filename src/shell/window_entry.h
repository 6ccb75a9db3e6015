// The one symbol the window module offers; the program and the module are
// built together and must agree on kWindowAbi.
#pragma once

namespace ostrel {
class Frontend;
}

namespace ostrel::shell {

inline constexpr const char* kWindowEntry = "ostrel_window_frontend";
// Bumped whenever Frontend or what the modules (this one, the loopback server)
// call of the program changes; the loopback module checks it too.
inline constexpr int kWindowAbi = 1;

using WindowEntry = Frontend* (*)(int abi, int* argc, char*** argv);

}  // namespace ostrel::shell
