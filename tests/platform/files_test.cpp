#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/files.h"
#include "support/temp_dir.h"

namespace ostrel::platform {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Nothing but a regular file is read, and opening never waits.
TEST(FileReader, OnlyRegularFilesWithoutBlocking) {
  TempDir t;
  test::write_file(t / "file", "data");
  fs::create_symlink(t / "file", t / "link");
  fs::create_symlink("/dev/zero", t / "zero");
  ASSERT_EQ(::mkfifo((t / "fifo").c_str(), 0644), 0);
  fs::create_directories(t / "folder");
  struct Case {
    const char* name;
    FileReader::Links links;
    bool readable;
  } cases[] = {
      {"file", FileReader::Links::Refuse, true}, {"link", FileReader::Links::Follow, true},
      {"link", FileReader::Links::Refuse, false}, {"zero", FileReader::Links::Follow, false},
      {"fifo", FileReader::Links::Follow, false}, {"folder", FileReader::Links::Follow, false},
  };
  for (const auto& c : cases) {
    FileReader r(t / c.name, c.links);
    EXPECT_EQ(!r.error(), c.readable) << c.name;
    EXPECT_EQ(r.not_regular(), !c.readable) << c.name;
    if (!c.readable) continue;
    char buf[8];
    EXPECT_EQ(r.read(buf, sizeof buf), 4) << c.name;
    EXPECT_EQ(r.size(), 4u);
  }
  EXPECT_EQ(entry_kind(t / "fifo"), EntryKind::Other);
  EXPECT_EQ(entry_kind(t / "link"), EntryKind::Link);
  EXPECT_EQ(entry_kind(t / "folder"), EntryKind::Folder);
  EXPECT_EQ(entry_kind(t / "file"), EntryKind::File);
  EXPECT_EQ(entry_kind(t / "gone"), EntryKind::Missing);
  EXPECT_FALSE(file_locked_by_other(t / "file"));
  EXPECT_FALSE(file_locked_by_other(t / "gone"));
}

}  // namespace
}  // namespace ostrel::platform
