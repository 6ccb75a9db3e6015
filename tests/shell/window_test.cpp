#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "core/json.h"
#include "core/png.h"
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

// A small green picture.
std::string tiny_png() {
  ostrel::Image img;
  img.width = img.height = 4;
  img.rgba.assign(4 * 4 * 4, 0);
  for (size_t i = 0; i < img.rgba.size(); i += 4) img.rgba[i + 1] = img.rgba[i + 3] = 255;
  return ostrel::encode_png(img).value();
}

// The real window on the display, with the page checks of tests/shell/selftest.
TEST(ShellWindow, PageChecksPassInTheRealWindow) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no DISPLAY: the window test needs an X display (scripts/test starts Xvfb)";
  TempDir t;
  ostrel::test::write_file(t / ".minecraft" / "selftest.png", tiny_png());
  ostrel::test::write_file(t / ".minecraft" / "selftest.txt", "not a picture");
  ostrel::test::write_file(t / "config" / "gtk-3.0" / "settings.ini", "[Settings]\ngtk-enable-animations=0\n");
  std::map<std::string, std::optional<std::string>> env = {
      {"OSTREL_SHELL_SELFTEST", "1"},
      {"OSTREL_SHELL_SELFTEST_DIR", std::string(OSTREL_SOURCE_DIR) + "/tests/shell/selftest"},
      {"HOME", t.path().string()},
      {"XDG_CONFIG_HOME", (t / "config").string()},
      {"XDG_DATA_HOME", (t / "data").string()},
      {"XDG_CACHE_HOME", (t / "cache").string()},
      {"APPDATA", std::nullopt},
  };
  for (int run = 1; run <= 2; ++run) {
    auto r = run_process({OSTREL_BIN}, env, 90);
    Json report = selftest_report(r.out);
    ASSERT_TRUE(report.is_object()) << "run " << run << " stdout:\n" << r.out << "\nstderr:\n" << r.err;
    EXPECT_EQ(report["selftest"], "ok") << "run " << run << ": " << report.dump(1);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // The page's storage lasts across starts.
    EXPECT_EQ(report["checks"]["storage"]["detail"], run) << report.dump(1);
  }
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
