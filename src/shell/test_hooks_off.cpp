// Release builds: no hooks at all (see test_hooks.h).
#include "shell/test_hooks.h"

namespace ostrel::shell {

std::unique_ptr<TestHooks> make_test_hooks(HookedWindow&) { return nullptr; }

}  // namespace ostrel::shell
