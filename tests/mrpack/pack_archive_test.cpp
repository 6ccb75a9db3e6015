// Paths taken from packs and the override copy: nothing leaves the instance
// folder, client-overrides win, and oversized archives are refused.
#include <gtest/gtest.h>

#include <filesystem>

#include "install_fixtures.h"
#include "mrpack/pack_archive.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace ostrel::mrpack {
namespace {

using test::TempDir;
using test::write_zip;

TEST(ZipEntryRelativePath, OnlyOrdinaryNamesPass) {
  struct Case {
    std::string text;
    const char* path;  // nullptr: refused
  } cases[] = {
      {"mods/a.jar", "mods/a.jar"},
      {"./mods/a.jar", "mods/a.jar"},
      {"mods\\a.jar", "mods/a.jar"},
      {"mods//a.jar", "mods/a.jar"},
      {"  config/a.txt  ", "config/a.txt"},
      {"a/./b", "a/b"},
      {"", nullptr},
      {"   ", nullptr},
      {".", nullptr},
      {"/mods/a.jar", nullptr},
      {"\\mods\\a.jar", nullptr},
      {"\\\\server\\share\\a.jar", nullptr},
      {"mods/../a.jar", nullptr},
      {"..\\a.jar", nullptr},
      {"../evil.jar", nullptr},
      {"D:mods", nullptr},
      {"C:\\x.jar", nullptr},
      {"mods/C:/a.jar", nullptr},
      {"mods/a.jar:stream", nullptr},
      {"mods/.../a.jar", nullptr},
      {"mods/. ./a.jar", nullptr},
      {std::string("mods/a\0.jar", 11), nullptr},
  };
  for (const auto& c : cases) {
    auto p = zip_entry_relative_path(c.text);
    if (!c.path) {
      EXPECT_FALSE(p) << c.text << " -> " << p->string();
    } else {
      ASSERT_TRUE(p) << c.text;
      EXPECT_EQ(p->generic_string(), c.path);
    }
  }
}

class Overrides : public ::testing::Test {
 protected:
  TempDir tmp;
  fs::path archive = tmp / "pack.mrpack";
  fs::path inst = tmp / "inst";
  void SetUp() override { fs::create_directories(inst); }
};

TEST_F(Overrides, CopiesBothFoldersClientLast) {
  write_zip(archive, {{"overrides/", ""},
                      {"overrides/config/", ""},
                      {"overrides/config/a.txt", "A"},
                      {"overrides\\mods\\x.jar", "X"},
                      {"Overrides/skip.txt", "no"},
                      {"overrides/./b.txt", "B"},
                      {"overrides/c.txt  ", "C"},
                      {"overrides/options.txt", "server"},
                      {"client-overrides/options.txt", "client"},
                      {"modrinth.index.json", "{}"},
                      {"other/d.txt", "no"}});
  auto n = extract_mrpack_overrides_blocking(archive, inst);
  ASSERT_TRUE(n) << n.error();
  EXPECT_EQ(*n, 6u);
  EXPECT_EQ(test::read_file(inst / "config/a.txt"), "A");
  EXPECT_EQ(test::read_file(inst / "mods/x.jar"), "X");
  EXPECT_EQ(test::read_file(inst / "b.txt"), "B");
  EXPECT_EQ(test::read_file(inst / "c.txt"), "C");
  EXPECT_EQ(test::read_file(inst / "options.txt"), "client");
  EXPECT_FALSE(fs::exists(inst / "skip.txt"));
  EXPECT_FALSE(fs::exists(inst / "d.txt"));
  EXPECT_FALSE(fs::exists(inst / "modrinth.index.json"));

  auto cf = extract_curseforge_overrides_blocking(archive, "other/", inst);
  ASSERT_TRUE(cf) << cf.error();
  EXPECT_EQ(*cf, 1u);
}

TEST_F(Overrides, PathThatLeavesTheFolderStopsTheCopy) {
  for (const char* bad : {"overrides/../a.txt", "overrides//a.txt", "overrides/C:/a.txt", "overrides/..\\..\\a.txt"}) {
    write_zip(archive, {{"overrides/first.txt", "1"}, {bad, "evil"}, {"overrides/last.txt", "2"}});
    auto n = extract_mrpack_overrides_blocking(archive, inst);
    ASSERT_FALSE(n) << bad;
    std::string shown = bad;
    for (auto& c : shown)
      if (c == '\\') c = '/';
    EXPECT_EQ(n.error(), "Недопустимый путь в overrides: " + shown);
    EXPECT_TRUE(fs::exists(inst / "first.txt"));
    EXPECT_FALSE(fs::exists(inst / "last.txt"));
    EXPECT_FALSE(fs::exists(tmp / "a.txt"));
    fs::remove_all(archive);
  }
}

TEST_F(Overrides, LimitsStopOversizedArchives) {
  write_zip(archive, {{"overrides/a.txt", std::string(600, 'a')}, {"overrides/b.txt", std::string(600, 'b')}});
  auto n = extract_mrpack_overrides_blocking(archive, inst, {100, 1000});
  ASSERT_FALSE(n);
  EXPECT_EQ(n.error(), "Файлы overrides занимают больше 1000 байт — распаковка остановлена");
  n = extract_mrpack_overrides_blocking(archive, inst, {1, 1 << 20});
  ASSERT_FALSE(n);
  EXPECT_EQ(n.error(), "В архиве сборки слишком много записей (2), допустимо не больше 1");
  n = extract_mrpack_overrides_blocking(archive, inst, {2, 1200});
  ASSERT_TRUE(n) << n.error();
  EXPECT_EQ(*n, 2u);
}

TEST_F(Overrides, OpenErrors) {
  test::write_file(tmp / "not.zip", "plain text");
  auto z = open_zip_file(tmp / "not.zip");
  ASSERT_FALSE(z);
  EXPECT_EQ(z.error().rfind("Повреждённый архив сборки: ", 0), 0u) << z.error();
  z = open_zip_file(tmp / "missing.zip");
  ASSERT_FALSE(z);
  EXPECT_EQ(z.error().rfind((tmp / "missing.zip").string() + ": ", 0), 0u) << z.error();
  EXPECT_NE(z.error().find("(os error 2)"), std::string::npos) << z.error();

  write_zip(archive, {{"a.txt", "x"}});
  auto n = extract_mrpack_overrides_blocking(archive, inst);
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, 0u);
}

}  // namespace
}  // namespace ostrel::mrpack
