// The saved game directory is restored at start: run against the real program.
#include <gtest/gtest.h>

#include "support/run_ostrel.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace ostrel {
namespace {

struct SetupCase {
  const char* name;
  std::string settings;  // content of settings.json ("<none>": no file)
  bool restored;
};

// Each test gets a fresh fixture and so its own temporary folder. The environment points the home,
// configuration and application data folders into it, which keeps the runs off the settings and
// games of whoever runs the tests.
class SetupHook : public ::testing::Test {
 protected:
  std::map<std::string, std::optional<std::string>> env() {
    return {{"HOME", tmp_.path().string()},
            {"XDG_CONFIG_HOME", (tmp_ / "cfg").string()},
            {"APPDATA", (tmp_ / "appdata").string()}};
  }
  fs::path settings() { return tmp_ / "cfg/zid.uvovadivedarod.ozuviro/settings.json"; }
  test::TempDir tmp_;
};

TEST_F(SetupHook, RestoresOnlyAnExistingFolderAndNeverRewritesTheFile) {
  fs::create_directories(tmp_ / "games/chosen");
  test::write_file(tmp_ / "games/a-file", "x");
  const std::string chosen = (tmp_ / "games/chosen").string();
  const std::string def = (tmp_ / "appdata/.minecraft").string();
  // Paths are pasted into the JSON unescaped, so the temporary folder's path must hold no quote or
  // backslash. In the last row the blank is part of the value: the path is not trimmed, names no
  // existing folder, and the default is used.
  SetupCase cases[] = {
      {"no file", "<none>", false},
      {"existing folder", R"({"gameDir":")" + chosen + R"(","other":1})", true},
      {"deleted folder", R"({"gameDir":")" + (tmp_ / "games/gone").string() + R"("})", false},
      {"a file", R"({"gameDir":")" + (tmp_ / "games/a-file").string() + R"("})", false},
      {"number", R"({"gameDir":5})", false},
      {"null", R"({"gameDir":null})", false},
      {"array value", R"({"gameDir":["x"]})", false},
      {"array top level", R"([")" + chosen + R"("])", false},
      {"empty file", "", false},
      {"invalid JSON", "{gameDir:", false},
      {"blank before path", R"({"gameDir":" )" + chosen + R"("})", false},
  };
  for (const auto& c : cases) {
    // The rows share one home, so the previous row's file must go first; removing a file that is
    // not there is no error.
    fs::remove(settings());
    if (c.settings != "<none>") test::write_file(settings(), c.settings);
    auto r = test::invoke("game_dir_info", std::nullopt, env());
    // Even unreadable settings must not fail the start: the command succeeds and reports the
    // default folder.
    ASSERT_EQ(r.exit_code, 0) << c.name << ": " << r.err;
    auto info = r.answer();
    EXPECT_EQ(info["path"], c.restored ? chosen : def) << c.name;
    EXPECT_EQ(info["defaultPath"], def) << c.name;
    EXPECT_EQ(info["isDefault"], !c.restored) << c.name;
    // Read after the program has ended, so a rewrite during start would show, even one that only
    // tidied broken content.
    if (c.settings != "<none>") { EXPECT_EQ(test::read_file(settings()), c.settings) << c.name; }
    else EXPECT_FALSE(fs::exists(settings())) << c.name;
  }
}

TEST_F(SetupHook, TheCommandLineAnswersOneLineAndErrorsExitOne) {
  auto ok = test::invoke("check_game_dir", R"({"path":")" + tmp_.path().string() + R"("})", env());
  EXPECT_EQ(ok.exit_code, 0);
  // Exactly one newline: the answer is a single line, with nothing else printed to standard
  // output.
  EXPECT_EQ(std::count(ok.out.begin(), ok.out.end(), '\n'), 1);
  EXPECT_EQ(ok.answer()["exists"], true);

  auto bad = test::invoke("check_game_dir", "{}", env());
  EXPECT_EQ(bad.exit_code, 1);
  EXPECT_EQ(bad.answer(), "invalid args `path` for command `check_game_dir`: command check_game_dir missing required key path");

  // Command names are case-sensitive: the capital letter alone makes this one unknown.
  auto unknown = test::invoke("Check_game_dir", "{}", env());
  EXPECT_EQ(unknown.exit_code, 1);
  EXPECT_EQ(unknown.answer(), "Command Check_game_dir not found");

  // Arguments that do not parse must still produce an answer that is a JSON string; its wording is
  // left open here.
  auto broken = test::invoke("check_game_dir", "{not json", env());
  EXPECT_EQ(broken.exit_code, 1);
  EXPECT_TRUE(broken.answer().is_string());
}

}  // namespace
}  // namespace ostrel
