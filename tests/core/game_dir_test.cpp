/*
 * Checks how the game folder is chosen, expanded, compared, inspected and saved. The tests run
 * with APPDATA pointing into a temporary folder and the folder override cleared, so the default
 * path resolves inside that folder and not in a real installation. The settings tests build on the
 * same fixture and add an app whose config folder is temporary too. They save through the app and
 * then compare the exact text of the settings file.
 */
#include <gtest/gtest.h>

#include "core/game_dir.h"
#include "platform/platform.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace ostrel {
namespace {

// Points the default game directory into a temporary folder for one test.
class GameDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old_appdata_ = platform::env("APPDATA");
    platform::set_env("APPDATA", tmp_.path().string());
    set_game_dir_override(std::nullopt);
  }
  void TearDown() override {
    // A variable that was not set before the test is removed again, since an empty value would not
    // be the same as none.
    if (old_appdata_) platform::set_env("APPDATA", *old_appdata_);
    else platform::unset_env("APPDATA");
    set_game_dir_override(std::nullopt);
  }
  test::TempDir tmp_;
  std::optional<std::string> old_appdata_;
};

TEST_F(GameDirTest, ExpandsReferencesAsWritten) {
  // The variable must be set for its row to prove anything, because an unknown name such as NOPE
  // stays as written anyway.
  platform::set_env("OSTREL_TEST_SECRET_KEY", "sk-123");
  const std::string gd = game_dir().string();
  struct Case {
    std::string in, out;
  } cases[] = {
      {"%minecraft%/mods", gd + "/mods"},
      {"%MineCraft%", gd},
      {"%NOPE%/x", "%NOPE%/x"},
      {"50%", "50%"},
      {"%%", "%%"},
      {"a%b", "a%b"},
      {"%APPDATA%/.minecraft", tmp_.path().string() + "/.minecraft"},
      // Only folder variables are expanded: a path never echoes a secret.
      {"%OSTREL_TEST_SECRET_KEY%", "%OSTREL_TEST_SECRET_KEY%"},
      // Inserted values are not scanned again.
      {"%APPDATA%%%", tmp_.path().string() + "%%"},
  };
  for (const auto& c : cases) EXPECT_EQ(expand_env_vars(c.in, game_dir()).string(), c.out) << c.in;
  platform::unset_env("OSTREL_TEST_SECRET_KEY");
}

TEST_F(GameDirTest, DefaultFollowsAppdataElseHome) {
  EXPECT_EQ(default_game_dir(), tmp_.path() / ".minecraft");
  // The same call now gives another answer, so the default must be worked out from the environment
  // on each call.
  platform::unset_env("APPDATA");
  auto home = platform::home_dir();
  ASSERT_TRUE(home);
  EXPECT_EQ(default_game_dir(), *home / ".minecraft");
  EXPECT_TRUE(default_game_dir().is_absolute());
}

TEST_F(GameDirTest, InfoComparesAsWrittenWhileSamePathResolves) {
  auto info = game_dir_info();
  EXPECT_EQ(info["path"], info["defaultPath"]);
  EXPECT_EQ(info["isDefault"], true);
  // Checks the key order: sorted by name, defaultPath would come first.
  EXPECT_EQ(info.begin().key(), "path");

  fs::create_directories(default_game_dir());
  fs::create_symlink(default_game_dir(), tmp_ / "link");
  set_game_dir_override(tmp_ / "link");
  info = game_dir_info();
  EXPECT_EQ(info["isDefault"], false);
  EXPECT_TRUE(same_path(tmp_ / "link", default_game_dir()));
  EXPECT_FALSE(same_path(tmp_ / "missing", default_game_dir()));
  // Neither path exists, so there is nothing on disk to resolve, yet a trailing slash alone must
  // not make them differ.
  EXPECT_TRUE(same_path(tmp_ / "missing", tmp_ / "missing/"));
}

TEST_F(GameDirTest, InspectsCandidateFolders) {
  // The capital V still marks a game folder, as marker names match in any letter case. The whole
  // name has to match, so the .bak file below does not count.
  fs::create_directories(tmp_ / "full/Versions");
  fs::create_directories(tmp_ / "plain/stuff");
  fs::create_directories(tmp_ / "empty");
  test::write_file(tmp_ / "file", "x");
  test::write_file(tmp_ / "profiles/vizovide_profiles.json", "{}");
  test::write_file(tmp_ / "official/Launcher_Profiles.json", R"({"profiles":{}})");
  test::write_file(tmp_ / "official-elsewhere/launcher_profiles.json.bak", "{}");
  fs::create_directories(game_dir());
  // Here exists means an existing directory: a plain file gets the same answer as a missing path,
  // not existing and empty. The first row also needs the blanks and the tab around the path
  // trimmed.
  struct Case {
    std::string path;
    bool exists, empty, minecraft, same;
  } cases[] = {
      {"  " + (tmp_ / "full").string() + " \t", true, false, true, false},
      {(tmp_ / "plain").string(), true, false, false, false},
      {(tmp_ / "empty").string(), true, true, false, false},
      {(tmp_ / "file").string(), false, true, false, false},
      {(tmp_ / "nope").string(), false, true, false, false},
      {(tmp_ / "profiles").string(), true, false, true, false},
      {(tmp_ / "official").string(), true, false, true, false},
      {(tmp_ / "official-elsewhere").string(), true, false, false, false},
      {game_dir().string(), true, true, false, true},
  };
  for (const auto& c : cases) {
    auto r = inspect_game_dir(c.path);
    EXPECT_EQ(r.exists, c.exists) << c.path;
    EXPECT_EQ(r.empty, c.empty) << c.path;
    EXPECT_EQ(r.minecraft, c.minecraft) << c.path;
    EXPECT_EQ(r.same, c.same) << c.path;
  }
}

class SettingsTest : public GameDirTest {
 protected:
  // The base class owns tmp_, so it is built before this initializer reads it and outlives app_.
  App app_{[this] {
    App::Parts p;
    p.config_dir = tmp_ / "cfg/app";
    return p;
  }()};
  fs::path settings() { return tmp_ / "cfg/app/settings.json"; }
};

TEST_F(SettingsTest, SavingKeepsOtherKeysAndRemovesTheDefault) {
  ASSERT_TRUE(save_game_dir_setting(app_, fs::path("/games/mc")).ok());
  EXPECT_EQ(test::read_file(settings()), R"({"gameDir":"/games/mc"})");
  test::write_file(settings(), R"({"zeta":1,"gameDir":"/x","alpha":[true]})");
  ASSERT_TRUE(save_game_dir_setting(app_, std::nullopt).ok());
  EXPECT_EQ(test::read_file(settings()), R"({"alpha":[true],"zeta":1})");
  // An array cannot hold the key, so the save replaces the whole root with a new object.
  test::write_file(settings(), "[1,2]");
  ASSERT_TRUE(save_game_dir_setting(app_, fs::path("/y")).ok());
  EXPECT_EQ(test::read_file(settings()), R"({"gameDir":"/y"})");
  // Nothing but the file itself is left in its folder.
  int entries = 0;
  for ([[maybe_unused]] auto& e : fs::directory_iterator(settings().parent_path())) ++entries;
  EXPECT_EQ(entries, 1);
}

TEST_F(SettingsTest, InvalidUnicodeInAPathBecomesReplacement) {
  // The byte 0xFF never occurs in valid UTF-8. The save still succeeds and writes U+FFFD in its
  // place, as the bytes EF BF BD.
  ASSERT_TRUE(save_game_dir_setting(app_, fs::path("/bad\xff/dir")).ok());
  EXPECT_EQ(test::read_file(settings()), "{\"gameDir\":\"/bad\xEF\xBF\xBD/dir\"}");
}

TEST_F(SettingsTest, NoConfigFolderIsAnError) {
  App bare{App::Parts{}};
  auto st = save_game_dir_setting(bare, fs::path("/x"));
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error(), "Нет папки данных приложения");
}

}  // namespace
}  // namespace ostrel
