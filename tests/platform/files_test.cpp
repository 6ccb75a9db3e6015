/*
 * Checks the file helpers against real entries in a temporary folder: regular files, links, a fifo
 * and folders. The cases fix which entries may be read, whether a link is reported as itself or
 * followed to its target, and what comes back when a path is missing or is not a folder.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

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
  // The link leads to a character device, which would supply bytes without end, so following a
  // link must still end in a check of the target's type.
  fs::create_symlink("/dev/zero", t / "zero");
  // A plain blocking open of a fifo for reading waits for a writer. None ever comes here, so such
  // an open would hang the test.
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
    // The buffer has room for 8 bytes and the file holds 4, so the read returns the shorter count.
    EXPECT_EQ(r.read(buf, sizeof buf), 4) << c.name;
    EXPECT_EQ(r.size(), 4u);
  }
  EXPECT_EQ(entry_kind(t / "fifo"), EntryKind::Other);
  // The link is reported as itself, although its target is a regular file.
  EXPECT_EQ(entry_kind(t / "link"), EntryKind::Link);
  EXPECT_EQ(entry_kind(t / "folder"), EntryKind::Folder);
  EXPECT_EQ(entry_kind(t / "file"), EntryKind::File);
  EXPECT_EQ(entry_kind(t / "gone"), EntryKind::Missing);
  EXPECT_FALSE(file_locked_by_other(t / "file"));
  EXPECT_FALSE(file_locked_by_other(t / "gone"));
}

// A folder's entries keep what the listing told of each; a folder that cannot
// be listed has none and says so, and a listing that worked says nothing of an
// error the caller had before.
TEST(FolderEntries, EntriesWithTheirKindsOrTheError) {
  TempDir t;
  test::write_file(t / "in" / "file", "data");
  fs::create_directories(t / "in" / "folder");
  fs::create_directory_symlink(t / "in" / "folder", t / "in" / "link");
  // Starts with an old error so that the check after the call proves a successful listing clears
  // it.
  std::error_code ec = std::make_error_code(std::errc::io_error);
  auto entries = folder_entries(t / "in", ec);
  EXPECT_FALSE(ec);
  std::vector<std::string> names;
  for (const auto& e : entries) names.push_back(e.path().filename().string());
  // Directory iteration has no fixed order.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"file", "folder", "link"}));
  for (const auto& e : entries) {
    std::error_code kind_ec;
    const bool link = e.path().filename() == "link";
    EXPECT_EQ(e.is_symlink(kind_ec), link) << e.path();
    // is_directory follows links, so "link" counts as both a symlink and a directory.
    EXPECT_EQ(e.is_directory(kind_ec), e.path().filename() != "file") << e.path();
  }
  for (const char* place : {"missing", "in/file"}) {
    EXPECT_TRUE(folder_entries(t / place, ec).empty()) << place;
    EXPECT_TRUE(ec) << place;
    EXPECT_TRUE(folder_entries(t / place).empty()) << place;
  }
}

TEST(Subfolders, FoldersAndLinksToFolders) {
  TempDir tmp;
  fs::create_directories(tmp / "d1");
  fs::create_directories(tmp / "d2");
  test::write_file(tmp / "file", "x");
  fs::create_directory_symlink(tmp / "d1", tmp / "link");
  // The target does not exist, so this link is left out of the result.
  fs::create_symlink(tmp / "nowhere", tmp / "dangling");
  std::set<std::string> seen;
  for (const auto& p : subfolders(tmp.path())) seen.insert(p.filename().string());
  EXPECT_EQ(seen, (std::set<std::string>{"d1", "d2", "link"}));
  EXPECT_TRUE(subfolders(tmp / "missing").empty());
}

}  // namespace
}  // namespace ostrel::platform
