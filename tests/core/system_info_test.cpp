/*
 * Memory and volume readings are checked from two sides here: fixed text goes through the parsers,
 * where the results are known exactly, and the running Linux host is then asked for facts that
 * hold whatever its hardware. The last test starts the real program, so the JSON and the use of
 * environment settings are checked as printed output too.
 */
#include <gtest/gtest.h>

#include "core/system_info.h"
#include "platform/system_info.h"
#include "support/run_ostrel.h"

namespace ostrel {
namespace {

TEST(SystemInfo, MemoryInWholeMebibytesRoundedDown) {
  // Inputs are bytes and the division drops the remainder: 17179869184 / 1048576 is 16384, one
  // byte less gives 16383, and 1048575 gives 0.
  struct Case {
    uint64_t total, available, total_mb, available_mb;
  } cases[] = {
      {17179869184ull, 8589934592ull, 16384, 8192},
      {17179869183ull, 1048575, 16383, 0},
      {0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    auto j = system_memory_json(c.total, c.available);
    EXPECT_EQ(dump_compact(j), "{\"totalMb\":" + std::to_string(c.total_mb) +
                                   ",\"availableMb\":" + std::to_string(c.available_mb) + "}");
  }
}

TEST(SystemInfo, ReadsMeminfo) {
  auto m = platform::parse_meminfo(
      "MemTotal:       16777216 kB\nMemFree:          100 kB\nMemAvailable:    8388608 kB\nBuffers: 1 kB\n");
  ASSERT_TRUE(m);
  // The kernel's kB means 1024 bytes, so 16777216 * 1024 = 17179869184.
  EXPECT_EQ(m->total_bytes, 17179869184ull);
  EXPECT_EQ(m->available_bytes, 8589934592ull);
  // Both keys must be present with a numeric value, and a key has to match in full: MemTotalX does
  // not stand in for MemTotal.
  for (const char* broken : {"", "MemTotal: 1 kB\n", "MemAvailable: 1 kB\n", "MemTotal: x kB\nMemAvailable: 1 kB\n",
                             "MemTotalX: 1 kB\nMemAvailable: 1 kB\n"})
    EXPECT_FALSE(platform::parse_meminfo(broken)) << broken;

  auto live = platform::memory_status();
  ASSERT_TRUE(live);
  EXPECT_GT(live->total_bytes, 0u);
  EXPECT_LE(live->available_bytes, live->total_bytes);
}

TEST(SystemInfo, ReadsMountsWithTheirEscapes) {
  auto mounts = platform::parse_mounts(
      "/dev/sda1 / ext4 rw 0 0\n"
      "tmpfs /run/user/1000 tmpfs rw 0 0\n"
      "/dev/sdb1 /mnt/My\\040Games ntfs3 rw 0 0\n"
      "server:/x /mnt/back\\134slash nfs4 rw 0 0\n"
      "broken\n");
  // Five lines give four mounts, because the line with a single field is dropped without failing
  // the rest. The octal escapes \040 and \134 decode to a blank and a backslash.
  ASSERT_EQ(mounts.size(), 4u);
  EXPECT_EQ(mounts[0].mount_point, "/");
  EXPECT_EQ(mounts[2].mount_point, "/mnt/My Games");
  EXPECT_EQ(mounts[2].fs_type, "ntfs3");
  EXPECT_EQ(mounts[3].mount_point, "/mnt/back\\slash");

  for (const char* local : {"ext4", "btrfs", "xfs", "ntfs3", "vfat", "exfat", "overlay", "fuseblk"})
    EXPECT_TRUE(platform::is_local_drive_type(local)) << local;
  for (const char* other : {"nfs4", "cifs", "fuse.sshfs", "tmpfs", "ramfs", "iso9660", "udf", "proc", "sysfs"})
    EXPECT_FALSE(platform::is_local_drive_type(other)) << other;

  bool root = false;
  for (const auto& v : platform::list_volumes()) root = root || v.mount_point == "/";
  EXPECT_TRUE(root);
}

// The commands as the interface calls them, through the real program.
TEST(SystemInfo, CommandsThroughTheProgram) {
  auto mem = test::invoke("system_memory", std::nullopt);
  ASSERT_EQ(mem.exit_code, 0) << mem.err;
  // A search from the end that may only start at 0 is a prefix test.
  EXPECT_EQ(mem.out.rfind("{\"totalMb\":", 0), 0u) << mem.out;
  EXPECT_GT(mem.answer()["totalMb"].get<uint64_t>(), 0u);

  // An id counts only if something other than blanks is left: " 1234 " switches its entry on, " "
  // does not.
  struct Case {
    std::optional<std::string> ms, discord;
    std::string out;
  } cases[] = {
      {"", std::nullopt, "{\"discord\":false,\"microsoft\":false,\"modrinthWeb\":\"https://modrinth.com\"}\n"},
      {"client-1", " 1234 ", "{\"discord\":true,\"microsoft\":true,\"modrinthWeb\":\"https://modrinth.com\"}\n"},
      {" ", "", "{\"discord\":false,\"microsoft\":false,\"modrinthWeb\":\"https://modrinth.com\"}\n"},
  };
  for (const auto& c : cases) {
    auto r = test::invoke("integrations", std::nullopt, {{"OSTREL_MS_CLIENT_ID", c.ms}, {"OSTREL_DISCORD_APP_ID", c.discord}});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
  }
}

}  // namespace
}  // namespace ostrel
