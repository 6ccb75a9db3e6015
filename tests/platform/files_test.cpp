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

TEST(FileSizeCheck, OneAnswerPerName) {
  TempDir t;
  const fs::path dir = t / "store";
  test::write_file(dir / "ab/present", "12345");
  test::write_file(dir / "ab/empty", "");
  test::write_file(t / "outside", "xyz");
  fs::create_directories(dir / "ab/folder");
  fs::create_symlink(dir / "ab/present", dir / "ab/link");
  fs::create_symlink(dir / "ab/nowhere", dir / "ab/dangling");
  const std::string absolute = (t / "outside").string();
  struct Case {
    std::string name;
    std::optional<uint64_t> size;
  };
  const std::vector<Case> cases = {
      {"ab/present", 5},
      {"ab/empty", 0},
      {"ab/link", 5},  // links are followed
      {"ab/missing", std::nullopt},
      {"ab/dangling", std::nullopt},
      {"ab/folder", std::nullopt},
      {"ab", std::nullopt},
      {"../outside", std::nullopt},
      {"ab/../../outside", std::nullopt},
      {"ab/../ab/present", std::nullopt},  // ".." is refused wherever it stands
      {absolute, std::nullopt},
      {"", std::nullopt},
      {std::string("ab/present\0x", 12), std::nullopt},
      {"ab/present/", std::nullopt},
  };
  for (const fs::path& folder : {dir, t / "absent"}) {
    FileSizeCheck check(folder, cases.size());
    for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(check.add(cases[i].name), i);
    auto sizes = check.sizes();
    ASSERT_EQ(sizes.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
      // No folder: nothing in it.
      auto want = folder == dir ? cases[i].size : std::nullopt;
      EXPECT_EQ(sizes[i], want) << folder << ": " << cases[i].name;
    }
  }
  EXPECT_TRUE(FileSizeCheck(dir, 0).sizes().empty());
}

TEST(FileSizeCheck, LongListsAnswerEveryNameInItsPlace) {
  TempDir t;
  std::vector<std::string> owned;
  for (int i = 0; i < 3000; ++i) {
    owned.push_back(std::to_string(i % 16) + "/f" + std::to_string(i));
    if (i % 3 != 0) test::write_file(t / owned.back(), std::string(i % 50 + 1, 'x'));
  }
  for (int round = 0; round < 3; ++round) {
    FileSizeCheck check(t.path(), owned.size());
    for (const auto& name : owned) check.add(name);
    auto sizes = check.sizes();
    ASSERT_EQ(sizes.size(), owned.size());
    for (int i = 0; i < 3000; ++i) {
      if (i % 3 == 0) {
        EXPECT_FALSE(sizes[i]) << i;
      } else {
        EXPECT_EQ(sizes[i], std::optional<uint64_t>(i % 50 + 1)) << i;
      }
    }
  }
  // Dropped unanswered, before the names go: the threads let go of them first.
  for (int round = 0; round < 3; ++round) {
    const std::vector<std::string> names = owned;
    FileSizeCheck check(t.path(), names.size());
    for (const auto& name : names) check.add(name);
  }
}

}  // namespace
}  // namespace ostrel::platform
