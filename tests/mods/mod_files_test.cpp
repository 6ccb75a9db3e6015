/*
 * Checks how an instance's mods folder is listed, switched and cleared, first by direct calls and
 * at the end through the program's commands. The fixture tests fill a folder with put, call an
 * operation with the game directory and an instance id, and compare its answer or error text and
 * what is left on disk. On or off is read from the file name, so switching a mod is a rename that
 * adds or strips .disabled, and the tests check names rather than stored settings.
 */
#include "mods/mod_files.h"

#include <gtest/gtest.h>

#include "instances/instance_fixture.h"
#include "support/run_ostrel.h"

namespace fs = std::filesystem;

namespace ostrel::mods {
namespace {

using ModFiles = test::GameDirTest;

// Joins name and state in one string, so one comparison checks both along with the order.
std::vector<std::string> files(const std::vector<ModFile>& list) {
  std::vector<std::string> out;
  for (const auto& m : list) out.push_back(m.file + (m.enabled ? " on" : " off"));
  return out;
}

// A call that succeeds by mistake shows up as "ok" against the expected text, and no error is read
// from a good Status.
std::string error_of(const Status& s) { return s ? std::string("ok") : s.error(); }

TEST_F(ModFiles, MissingFolderListsEmpty) {
  EXPECT_TRUE(list_mod_files({game_dir(), "a"}).empty());
  EXPECT_TRUE(remove_mod({game_dir(), "a"}, "x.jar"));
}

TEST_F(ModFiles, ListsJarEndingsCaseSensitivelySortedByLowerName) {
  for (const char* f : {"C.jar", "B.jar", "a.jar.disabled", "x.JAR", "x.zip", "x.jar.old", "x.jar.part", "Ä.jar",
                        "ä.jar.disabled"})
    put("a", std::string("mods/") + f, "12345");
  // The byte 0xff cannot occur in UTF-8, so this name must be missing from the list although it
  // ends in .jar.
  put("a", "mods/bad\xff.jar");
  fs::create_directories(inst("a") / "mods" / "dir.jar");
  auto list = list_mod_files({game_dir(), "a"});
  // Lower-cased, B.jar falls between a.jar.disabled and c.jar, though a capital B has the smaller
  // byte. Ä folds to ä as well, and Ä.jar goes first there because ä.jar is the start of
  // ä.jar.disabled.
  EXPECT_EQ(files(list), (std::vector<std::string>{"a.jar.disabled off", "B.jar on", "C.jar on", "dir.jar on",
                                                    "Ä.jar on", "ä.jar.disabled off"}));
  EXPECT_EQ(list[0].size, 5u);
  EXPECT_EQ(dump_compact(serialize_mod_files({list[0]})), R"([{"file":"a.jar.disabled","size":5,"enabled":false}])");
}

TEST(SortByLowerName, ByTheFullLowerCaseAcrossScripts) {
  // Each capital sorts with its small letter; byte order decides between scripts.
  std::vector<std::string> names = {"ґудзик.jar", "Zeta.jar", "ҐАНОК.jar", "ȁlpha.jar", "ȀLPHA-2.jar",
                                    "ｍｏｄ.jar", "ＭＯＤ-2.jar", "ΣΑΣ.jar", "σας-2.jar", "a.jar"};
  // Equal stems are decided by the next byte: ȀLPHA-2.jar goes before ȁlpha.jar because '-' (0x2D)
  // is below '.' (0x2E).
  sort_by_lower_name(names, [](const std::string& n) -> const std::string& { return n; });
  EXPECT_EQ(names, (std::vector<std::string>{"a.jar", "Zeta.jar", "ȀLPHA-2.jar", "ȁlpha.jar", "σας-2.jar",
                                              "ΣΑΣ.jar", "ҐАНОК.jar", "ґудзик.jar", "ＭＯＤ-2.jar", "ｍｏｄ.jar"}));
}

TEST_F(ModFiles, SwitchingRenamesByTheDisabledEnding) {
  // A file already in the wanted state answers with its own name, and a taken target name leaves
  // both files as they were. The notes.txt row shows that .disabled is stripped without a .jar in
  // front of it.
  struct Case {
    std::vector<std::string> present;
    std::string file;
    bool enabled;
    std::string answer;  // the new name, or the error
    std::vector<std::string> after;
  } cases[] = {
      {{"sodium.jar"}, "sodium.jar", false, "sodium.jar.disabled", {"sodium.jar.disabled"}},
      {{"sodium.jar.disabled"}, "sodium.jar.disabled", true, "sodium.jar", {"sodium.jar"}},
      {{"a.jar"}, "a.jar", true, "a.jar", {"a.jar"}},
      {{"a.jar.disabled"}, "a.jar.disabled", false, "a.jar.disabled", {"a.jar.disabled"}},
      {{"a.jar", "a.jar.disabled"}, "a.jar", false, "Уже есть файл a.jar.disabled", {"a.jar", "a.jar.disabled"}},
      {{"notes.txt.disabled"}, "notes.txt.disabled", true, "notes.txt", {"notes.txt"}},
      {{}, "gone.jar", true, "Файл gone.jar не найден в папке mods", {}},
      {{"b.jar"}, "../b.jar", true, "Некорректное имя файла мода", {"b.jar"}},
      {{"b.jar"}, "sub/b.jar", true, "Некорректное имя файла мода", {"b.jar"}},
      {{"b.jar"}, "sub\\b.jar", true, "Некорректное имя файла мода", {"b.jar"}},
      {{"b.jar"}, "", true, "Некорректное имя файла мода", {"b.jar"}},
  };
  for (const auto& c : cases) {
    fs::remove_all(inst("a"));
    fs::create_directories(inst("a") / "mods");
    for (const auto& f : c.present) put("a", "mods/" + f);
    auto r = set_mod_enabled({game_dir(), "a"}, c.file, c.enabled);
    EXPECT_EQ(r ? *r : r.error(), c.answer) << c.file;
    std::vector<std::string> after;
    for (const auto& e : fs::directory_iterator(inst("a") / "mods")) after.push_back(e.path().filename().string());
    // A directory iterator gives no fixed order, so the names are sorted before comparing.
    std::sort(after.begin(), after.end());
    EXPECT_EQ(after, c.after) << c.file;
  }
  // The table can only create files; a folder with a fitting name counts as not found.
  fs::create_directories(inst("a") / "mods" / "folder.jar");
  EXPECT_EQ(set_mod_enabled({game_dir(), "a"}, "folder.jar", false).error(), "Файл folder.jar не найден в папке mods");
}

TEST_F(ModFiles, RemoveTakesOnlyAFileOfThatName) {
  put("a", "mods/a.jar");
  put("a", "mods/keep/x.jar");
  test::write_file(tmp_ / "outside.jar", "x");
  for (std::string bad : {"../a.jar", "..", "mods\\a.jar", "/a.jar", ""})
    EXPECT_EQ(error_of(remove_mod({game_dir(), "a"}, bad)), "Некорректное имя файла мода") << bad;
  EXPECT_TRUE(remove_mod({game_dir(), "a"}, "keep"));  // a folder is left alone
  EXPECT_TRUE(fs::exists(inst("a") / "mods/keep/x.jar"));
  // Removing is repeatable: a name that is already gone is a success, not an error.
  EXPECT_TRUE(remove_mod({game_dir(), "a"}, "missing.jar"));
  EXPECT_TRUE(remove_mod({game_dir(), "a"}, "a.jar"));
  EXPECT_FALSE(fs::exists(inst("a") / "mods/a.jar"));
  EXPECT_TRUE(fs::exists(tmp_ / "outside.jar"));
}

TEST_F(ModFiles, PathLikeInstanceIdsReachNoFolder) {
  put("a", "mods/a.jar");
  // Joined to the instances folder, this id would lead back to the real one with a.jar in it, so
  // an empty list shows that the id itself was refused. Listing reports that as empty, while the
  // two calls that change files give an error.
  EXPECT_TRUE(list_mod_files({game_dir(), "../instances/a"}).empty());
  EXPECT_EQ(set_mod_enabled({game_dir(), ".."}, "a.jar", false).error(), "Установка не найдена");
  EXPECT_EQ(error_of(remove_mod({game_dir(), "a/b"}, "a.jar")), "Установка не найдена");
  EXPECT_TRUE(fs::exists(inst("a") / "mods/a.jar"));
}

TEST_F(ModFiles, CommandsThroughTheProgram) {
  put("a", "mods/b.jar", "123");
  put("a", "mods/A.jar.disabled", "1");
  auto list = test::invoke("list_mods", R"({"instanceId":"a"})", env());
  ASSERT_EQ(list.exit_code, 0) << list.err;
  // The first output line is compared as text, which also pins the order of the keys.
  EXPECT_EQ(list.out.substr(0, list.out.find('\n')),
            R"([{"file":"A.jar.disabled","size":1,"enabled":false},{"file":"b.jar","size":3,"enabled":true}])");
  auto off = test::invoke("set_mod_enabled", R"({"instanceId":"a","file":"b.jar","enabled":false})", env());
  EXPECT_EQ(off.answer(), "b.jar.disabled");
  auto rm = test::invoke("remove_mod", R"({"instanceId":"a","file":"b.jar.disabled"})", env());
  EXPECT_EQ(rm.exit_code, 0);
  EXPECT_EQ(rm.answer(), nullptr);
  auto bad = test::invoke("remove_mod", R"({"instanceId":"a","file":"../x"})", env());
  EXPECT_EQ(bad.exit_code, 1);
  EXPECT_EQ(bad.answer(), "Некорректное имя файла мода");
}

}  // namespace
}  // namespace ostrel::mods
