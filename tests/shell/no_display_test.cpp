// Without a display the program says so in one line, in the language last
// chosen in the interface (kept by the page through a command), and exits 1.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "support/run_ostrel.h"
#include "support/temp_dir.h"

using ostrel::test::TempDir;

namespace {

struct Case {
  const char* what;
  const char* stored;  // the page's choice, null for none; else the raw file
  bool raw;
  const char* expect;  // a piece of the one line
};

}  // namespace

TEST(NoDisplay, OneLineInTheChosenLanguageAndExitOne) {
  const Case cases[] = {
      {"nothing chosen yet", nullptr, false, "нет графического дисплея"},
      {"English chosen", "en", false, "there is no graphical display"},
      {"English, then Russian again", "ru", false, "нет графического дисплея"},
      {"an unreadable language file", "{\"lang\":", true, "нет графического дисплея"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir t;
    const std::map<std::string, std::optional<std::string>> env = {
        {"HOME", t.path().string()},       {"XDG_CONFIG_HOME", (t / "config").string()},
        {"XDG_DATA_HOME", (t / "data").string()}, {"XDG_CACHE_HOME", (t / "cache").string()},
        {"APPDATA", std::nullopt},          {"DISPLAY", std::nullopt},
        {"WAYLAND_DISPLAY", std::nullopt}};
    if (c.stored && c.raw) {
      ostrel::test::write_file(t / "config" / "zid.uvovadivedarod.ozuviro" / "language.json", c.stored);
    } else if (c.stored) {
      // English first, so the Russian case shows a later choice replacing it.
      for (const std::string& lang : {std::string("en"), std::string(c.stored)}) {
        auto told = ostrel::test::invoke("set_interface_lang", "{\"lang\":\"" + lang + "\"}", env);
        ASSERT_EQ(told.exit_code, 0) << told.out << told.err;
      }
    }
    auto r = ostrel::test::run_process({OSTREL_BIN}, env, 60);
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_EQ(r.out, "");
    ASSERT_FALSE(r.err.empty());
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "not one line: " << r.err;
    EXPECT_NE(r.err.find(c.expect), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("--help"), std::string::npos) << r.err;
  }
}

// A language the interface does not have is refused and changes nothing.
TEST(NoDisplay, AnUnknownLanguageIsRefused) {
  TempDir t;
  const std::map<std::string, std::optional<std::string>> env = {
      {"HOME", t.path().string()}, {"XDG_CONFIG_HOME", (t / "config").string()}, {"APPDATA", std::nullopt},
      {"DISPLAY", std::nullopt},   {"WAYLAND_DISPLAY", std::nullopt}};
  ASSERT_EQ(ostrel::test::invoke("set_interface_lang", R"({"lang":"en"})", env).exit_code, 0);
  auto refused = ostrel::test::invoke("set_interface_lang", R"({"lang":"de"})", env);
  EXPECT_NE(refused.exit_code, 0);
  EXPECT_NE(refused.out.find("Неизвестный язык интерфейса: de"), std::string::npos) << refused.out << refused.err;
  auto r = ostrel::test::run_process({OSTREL_BIN}, env, 60);
  EXPECT_NE(r.err.find("there is no graphical display"), std::string::npos) << r.err;
}
