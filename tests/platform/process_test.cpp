#include <gtest/gtest.h>

#include <thread>

#include "platform/process.h"
#include "support/temp_dir.h"

namespace ostrel::platform {
namespace {

namespace fs = std::filesystem;

Child start(const std::vector<std::string>& argv) {
  SpawnOptions o;
  o.argv = argv;
  o.capture_output = false;
  auto c = spawn(o);
  EXPECT_TRUE(c.ok()) << (c ? "" : c.error());
  return std::move(c).value();
}

// The start time tells one process from a later one given the same id: it
// stays the same for one process, differs between two started apart, and is
// gone with the process. A program name with spaces and parentheses (the
// system's listing puts it in parentheses) does not shift what is read.
TEST(ProcessStartTime, OneValueForOneProcessOnly) {
  test::TempDir t;
  const fs::path odd = t / "game) S 1 (x";
  fs::copy_file("/bin/sleep", odd);
  fs::permissions(odd, fs::perms::owner_exec, fs::perm_options::add);

  for (const std::string& program : {std::string("/bin/sleep"), odd.string()}) {
    SCOPED_TRACE(program);
    Child a = start({program, "30"});
    // The start times count in hundredths of a second on most systems.
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    Child b = start({program, "30"});
    auto sa = process_start_time(a.pid());
    auto sb = process_start_time(b.pid());
    ASSERT_TRUE(sa && sb);
    EXPECT_EQ(process_start_time(a.pid()), sa);
    EXPECT_NE(*sa, *sb);
    a.kill();
    ASSERT_TRUE(a.wait().ok());
    EXPECT_FALSE(process_alive(a.pid()));
    EXPECT_EQ(process_start_time(a.pid()), std::nullopt);
    b.kill();
    (void)b.wait();
  }
  EXPECT_EQ(process_start_time(0), std::nullopt);
  EXPECT_EQ(process_start_time(-5), std::nullopt);
}

}  // namespace
}  // namespace ostrel::platform
