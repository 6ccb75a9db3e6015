// Which commands this build answers: each step of the launcher takes its names
// off the list below as it binds them.
#include <gtest/gtest.h>

#include "commands.h"

namespace ostrel {
namespace {

TEST(Commands, OnlyTheseAreNotAvailableYet) {
  App app{App::Parts{}};
  Dispatcher d(app);
  bind_all_commands(d);
  std::vector<std::string> expected = {};
  EXPECT_EQ(d.unbound(), expected);
}

}  // namespace
}  // namespace ostrel
