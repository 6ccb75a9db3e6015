#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>

#include "platform/files_walk.h"
#include "support/temp_dir.h"

namespace ostrel::platform {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

struct Seen {
  std::map<std::string, std::string> entries;  // path below the root -> "<kind> <size>"
  uint64_t bytes = 0;
};

Seen walk_all(const fs::path& root, bool sizes = true, bool* opened = nullptr) {
  Seen s;
  FolderWalk walk(sizes);
  const bool ok = walk.run(root, [&](const FolderWalk::Entry& e) {
    const char* kinds[] = {"missing", "file", "folder", "link", "other"};
    s.entries[walk.path_of(e).lexically_relative(root).generic_string()] =
        std::string(kinds[static_cast<int>(e.kind)]) + " " + std::to_string(e.size) + " d" + std::to_string(e.depth);
    s.bytes += e.size;
    return true;
  });
  if (opened) *opened = ok;
  return s;
}

// Links of every sort are named and never followed; sizes are the files' own
// (a sparse file by its length, as `du -b` counts it); each entry once, with
// its place.
TEST(FolderWalk, NamesEveryEntryOnceAndFollowsNoLink) {
  TempDir t;
  const fs::path root = t / "root";
  test::write_file(root / "a.txt", "12345");
  test::write_file(root / "sub/deeper/b.bin", std::string(300, 'x'));
  fs::create_directories(root / "empty");
  {
    const int fd = ::open((root / "sparse").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, 1 << 20), 0);
    ::close(fd);
  }
  test::write_file(t / "outside/big", std::string(5000, 'y'));
  fs::create_directory_symlink(t / "outside", root / "sub/to-outside");
  fs::create_symlink(t / "outside/big", root / "file-link");
  fs::create_symlink(t / "nowhere", root / "dangling");
  ASSERT_EQ(::mkfifo((root / "fifo").c_str(), 0644), 0);

  const std::map<std::string, std::string> expected = {
      {"a.txt", "file 5 d0"},           {"sub", "folder 0 d0"},          {"sub/deeper", "folder 0 d1"},
      {"sub/deeper/b.bin", "file 300 d2"}, {"empty", "folder 0 d0"},    {"sparse", "file 1048576 d0"},
      {"sub/to-outside", "link 0 d1"},  {"file-link", "link 0 d0"},     {"dangling", "link 0 d0"},
      {"fifo", "other 0 d0"},
  };
  auto s = walk_all(root);
  EXPECT_EQ(s.entries, expected);
  EXPECT_EQ(s.bytes, 5u + 300 + (1 << 20));

  // Without sizes the kinds are the same and no size is read.
  auto names = walk_all(root, false);
  EXPECT_EQ(names.entries.size(), expected.size());
  EXPECT_EQ(names.entries["sub/deeper/b.bin"], "file 0 d2");

  // The root itself may be a link; a root that is no folder is refused.
  fs::create_directory_symlink(root / "sub", t / "root-link");
  EXPECT_EQ(walk_all(t / "root-link").bytes, 300u);
  bool opened = true;
  walk_all(root / "a.txt", true, &opened);
  EXPECT_FALSE(opened);
  walk_all(t / "missing", true, &opened);
  EXPECT_FALSE(opened);
}

// A folder that cannot be read is passed over and the walk goes on.
TEST(FolderWalk, PassesOverUnreadableFolders) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not hold for root";
  TempDir t;
  test::write_file(t / "locked/secret", "xxxxxxxx");
  test::write_file(t / "later/open", "abc");
  test::write_file(t / "first", "z");
  ::chmod((t / "locked").c_str(), 0);
  auto s = walk_all(t.path());
  ::chmod((t / "locked").c_str(), 0755);
  EXPECT_EQ(s.entries.count("locked"), 1u);
  EXPECT_EQ(s.entries.count("locked/secret"), 0u);
  EXPECT_EQ(s.bytes, 4u);
}

}  // namespace
}  // namespace ostrel::platform
