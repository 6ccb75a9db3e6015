#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "core/json.h"
#include "support/run_ostrel.h"
#include "support/temp_dir.h"

using ostrel::Json;
using ostrel::test::run_process;
using ostrel::test::TempDir;

namespace {

// The self-test's report: the stdout line that holds the key "selftest".
Json selftest_report(const std::string& out) {
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    Json j = Json::parse(line, nullptr, false);
    if (j.is_object() && j.contains("selftest")) return j;
  }
  return Json();
}

}  // namespace

// The real window on the display: the page invokes a command, the back end
// pushes an event, and the page answers it with a second command.
TEST(ShellWindow, InvokeAndEventReachThePage) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no DISPLAY: the window test needs an X display (scripts/test starts Xvfb)";
  TempDir t;
  std::map<std::string, std::optional<std::string>> env = {
      {"OSTREL_SHELL_SELFTEST", "1"},
      {"HOME", t.path().string()},
      {"XDG_CONFIG_HOME", (t / "config").string()},
      {"XDG_DATA_HOME", (t / "data").string()},
      {"XDG_CACHE_HOME", (t / "cache").string()},
      {"APPDATA", std::nullopt},
  };
  auto r = run_process({OSTREL_BIN}, env, 60);
  Json report = selftest_report(r.out);
  ASSERT_TRUE(report.is_object()) << "stdout:\n" << r.out << "\nstderr:\n" << r.err;
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(report["selftest"], "ok") << report.dump();
  // The first answer is game_dir_info's, computed under the temporary home.
  ASSERT_TRUE(report["first"].is_object()) << report.dump();
  EXPECT_TRUE(report["first"]["isDefault"].get<bool>());
  EXPECT_NE(report["first"]["path"].get<std::string>().find(t.path().string()), std::string::npos) << report.dump();
  // The second command carried the event's nonce under that folder ("ok" says
  // the shell saw it): check_game_dir's answer for a folder that is not there.
  EXPECT_TRUE(report["event"]["nonce"].is_string()) << report.dump();
  EXPECT_EQ(report["second"]["exists"], false) << report.dump();
}

// A headless command loads neither the window libraries nor the network stack:
// both come in only when a window opens or a request is made.
TEST(ShellWindow, HeadlessInvokeLoadsNoWindowOrNetworkLibraries) {
  TempDir tmp;
  auto r = ostrel::test::invoke("system_memory", std::nullopt,
                                {{"LD_DEBUG", "files"}, {"XDG_CONFIG_HOME", tmp.path().string()}});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  ASSERT_NE(r.err.find("file="), std::string::npos) << "the loader reported nothing: " << r.err.substr(0, 500);
  for (const char* lib : {"libwebkit2gtk", "libgtk-3", "libcurl", "libsecret"})
    EXPECT_EQ(r.err.find(lib), std::string::npos) << lib << " was loaded";
}
