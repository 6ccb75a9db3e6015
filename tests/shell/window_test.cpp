#include <gtest/gtest.h>

#include <gtk/gtk.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <thread>

#include "core/json.h"
#include "core/png.h"
#include "platform/system_info.h"
#include "support/child_process.h"
#include "support/https_server.h"
#include "support/run_ostrel.h"
#include "support/temp_dir.h"
#include "support/wait.h"

using ostrel::Json;
using ostrel::Service;
using ostrel::test::ChildProcess;
using ostrel::test::HttpsServer;
using ostrel::test::Reply;
using ostrel::test::run_process;
using ostrel::test::TempDir;
using ostrel::test::wait_until;

// A small green picture.
std::string tiny_png() {
  ostrel::Image img;
  img.width = img.height = 4;
  img.rgba.assign(4 * 4 * 4, 0);
  for (size_t i = 0; i < img.rgba.size(); i += 4) img.rgba[i + 1] = img.rgba[i + 3] = 255;
  return ostrel::encode_png(img).value();
}

void xdotool(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {"/usr/bin/xdotool"};
  argv.insert(argv.end(), args.begin(), args.end());
  run_process(argv, {}, 20);
}

void pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// ctest runs the window tests side by side on one display, where one's window,
// pointer or focus would take the other's clicks and keys: each holds the
// display while its window is up.
class DisplayLock {
 public:
  DisplayLock() {
    std::string name = std::getenv("DISPLAY");
    for (char& c : name)
      if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    fd_ = ::open((std::filesystem::temp_directory_path() / ("ostrel-window-test" + name + ".lock")).c_str(),
                 O_CREAT | O_RDWR | O_CLOEXEC, 0666);
    if (fd_ >= 0) ::flock(fd_, LOCK_EX);
  }
  ~DisplayLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  DisplayLock(const DisplayLock&) = delete;
  DisplayLock& operator=(const DisplayLock&) = delete;

 private:
  int fd_ = -1;
};

// The display's picture of a rectangle, as grey levels (0 to 255), row by row.
std::vector<int> screen_grey(int x, int y, int w, int h) {
  static bool opened = gdk_init_check(nullptr, nullptr);
  std::vector<int> out;
  if (!opened) return out;
  GdkPixbuf* shot = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), x, y, w, h);
  if (!shot) return out;
  int n = gdk_pixbuf_get_n_channels(shot), stride = gdk_pixbuf_get_rowstride(shot);
  const guchar* data = gdk_pixbuf_read_pixels(shot);
  for (int j = 0; j < gdk_pixbuf_get_height(shot); ++j)
    for (int i = 0; i < gdk_pixbuf_get_width(shot); ++i) {
      const guchar* px = data + j * stride + i * n;
      out.push_back((299 * px[0] + 587 * px[1] + 114 * px[2]) / 1000);
    }
  g_object_unref(shot);
  return out;
}

int median(std::vector<int> v) {
  if (v.empty()) return -1;
  std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
  return v[v.size() / 2];
}

std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

// A visible window of the process, as xdotool names it; empty when none shows.
std::string window_of(int pid) {
  return first_line(run_process({"/usr/bin/xdotool", "search", "--sync", "--onlyvisible", "--pid", std::to_string(pid)}, {}, 20).out);
}

// A window's place and size on the display.
struct Geometry {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Geometry&) const = default;
  Json json() const { return Json{{"x", x}, {"y", y}, {"width", width}, {"height", height}}; }
};

std::optional<Geometry> geometry_of(const std::string& id) {
  std::istringstream in(run_process({"/usr/bin/xdotool", "getwindowgeometry", "--shell", id}, {}, 20).out);
  Geometry g;
  int found = 0;
  for (std::string kv; std::getline(in, kv);) {
    auto eq = kv.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = kv.substr(0, eq);
    int* field = key == "X" ? &g.x : key == "Y" ? &g.y : key == "WIDTH" ? &g.width : key == "HEIGHT" ? &g.height : nullptr;
    if (!field) continue;
    *field = std::atoi(kv.c_str() + eq + 1);
    ++found;
  }
  if (found != 4) return std::nullopt;
  return g;
}

// The smallest size the window asks for (its WM_NORMAL_HINTS): where a resize stops.
std::optional<std::pair<int, int>> min_size_of(const std::string& id) {
  const std::string out = run_process({"/usr/bin/xprop", "-id", id, "WM_NORMAL_HINTS"}, {}, 20).out;
  auto at = out.find("minimum size: ");
  int w = 0, h = 0;
  if (at == std::string::npos || std::sscanf(out.c_str() + at, "minimum size: %d by %d", &w, &h) != 2) return std::nullopt;
  return std::pair{w, h};
}

// Reads the process's lines until one holds `text`.
bool line_with(ChildProcess& p, const std::string& text, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  return wait_until(
      [&] {
        auto line = p.next_line(100);
        return line && line->find(text) != std::string::npos;
      },
      limit);
}

// What the page asked for, done with the pointer (and for a select, the keys);
// gives what the test saw on the display. `window` is the launcher, whose
// lines tell when the page has seen what the pointer did.
Json act(const Json& line, const std::vector<std::string>& files, ChildProcess& window) {
  const std::string step = line["step"].get<std::string>();
  const int x = line["x"].get<int>(), y = line["y"].get<int>();
  auto at = [](int px, int py) { xdotool({"mousemove", "--sync", std::to_string(px), std::to_string(py)}); };
  if (step == "select") {
    // The list opens below the select, on the page's grey (128): its middle
    // half is sampled until it has changed.
    const int left = line["left"].get<int>(), width = line["width"].get<int>(), top = line["bottom"].get<int>() + 8;
    auto grey = [&] { return median(screen_grey(left + width / 4, top, width / 2, 40)); };
    at(x, y);
    xdotool({"click", "1"});
    int seen = grey();
    wait_until([&] { return std::abs((seen = grey()) - 128) >= 16; }, std::chrono::seconds(10));
    xdotool({"key", "Down"});
    pause(300);
    xdotool({"key", "Return"});
    return Json{{"grey", seen}};
  }
  if (step == "drag" || step == "resize") {
    const std::string id = window_of(window.pid());
    const Geometry before = geometry_of(id).value_or(Geometry{});
    const bool drag = step == "drag";
    const int dx = drag ? 120 : -400, dy = drag ? 80 : -400;
    // Where the pointer leads the window: moved by the pointer's way, or
    // shrunk by it down to the window's smallest size.
    Geometry want = before;
    if (drag) {
      want.x += dx;
      want.y += dy;
    } else {
      auto least = min_size_of(id).value_or(std::pair{0, 0});
      want.width = std::max(before.width + dx, least.first);
      want.height = std::max(before.height + dy, least.second);
    }
    at(x, y);
    xdotool({"mousedown", "1"});
    // A move begins when the page asks for it, after the press; a pointer
    // that went its way before then would leave the window behind.
    const bool begun = !drag || line_with(window, "start_dragging");
    for (int i = 1; i <= 8; ++i) at(x + dx * i / 8, y + dy * i / 8);
    // The window follows the pointer only as fast as its loop runs: on a busy
    // machine a quick release ends the move or resize half way.
    Geometry last = before;
    const bool followed = wait_until(
        [&] {
          if (auto g = geometry_of(id)) last = *g;
          return last == want;
        },
        std::chrono::seconds(20));
    xdotool({"mouseup", "1"});
    return Json{{"begun", begun}, {"followed", followed}, {"before", before.json()}, {"want", want.json()}, {"last", last.json()}};
  }
  if (step == "drop") {
    std::vector<std::string> argv = {OSTREL_DROP_SOURCE, "10", "10"};
    argv.insert(argv.end(), files.begin(), files.end());
    ChildProcess source(argv, {});
    const bool ready = line_with(source, "ready", std::chrono::seconds(10));
    // The press lands on the source once its window stands where it was put.
    const std::string id = ready ? window_of(source.pid()) : std::string();
    const bool placed = !id.empty() && wait_until(
                                           [&] {
                                             auto g = geometry_of(id);
                                             return g && g->x <= 60 && g->y <= 60 && g->x + g->width > 60 && g->y + g->height > 60;
                                           },
                                           std::chrono::seconds(10));
    at(60, 60);
    xdotool({"mousedown", "1"});
    auto step_to = [&](int i) { at(60 + (x - 60) * i / 12, 60 + (y - 60) * i / 12); };
    step_to(1);
    // GTK starts the drag once the pointer has gone past its threshold; the
    // rest of the way then carries the files.
    const bool dragging = line_with(source, "dragging", std::chrono::seconds(10));
    for (int i = 2; i <= 12; ++i) step_to(i);
    // Let go once the source knows the launcher takes the files and the page
    // has shown its veil: a release before either drops nothing.
    const bool accepted = line_with(source, "accepted", std::chrono::seconds(20));
    const bool veiled = line_with(window, "drop-veil", std::chrono::seconds(20));
    xdotool({"mouseup", "1"});
    // The source ends its drag once the launcher has read the files, and then
    // itself: cut short, it leaves the launcher's side of the drag unfinished
    // and the next popup without the keys.
    const bool ended = line_with(source, "ended", std::chrono::seconds(20));
    source.stop(false, 5);
    return Json{{"placed", placed}, {"dragging", dragging}, {"accepted", accepted}, {"veiled", veiled}, {"ended", ended}};
  }
  return Json::object();
}

// The compiled template's shape in Chromium (the interface's browser tests run
// there), worked out beside the window runs: WebKitGTK must build the same tree.
class ChromiumShape {
 public:
  ChromiumShape()
      : node_({"/usr/bin/env", "node", std::string(OSTREL_SOURCE_DIR) + "/tests/shell/tools/chromium_shape.mjs"}, {}) {}
  Json get() {
    for (int i = 0; i < 240; ++i) {
      auto line = node_.next_line(1000);
      if (!line) continue;
      Json j = Json::parse(*line, nullptr, false);
      if (j.is_object()) return j;
    }
    return Json(node_.output());
  }

 private:
  ChildProcess node_;
};

// A Modrinth search answer with two hits: one icon on the file CDN, one elsewhere.
std::string search_answer(const std::string& cdn, const std::string& other) {
  Json hit = {{"project_id", "selftestA"}, {"slug", "selftest-a"}, {"project_type", "mod"}, {"title", "Selftest A"},
              {"description", "a"}, {"author", "ostrel"}, {"downloads", 10}, {"follows", 1},
              {"icon_url", cdn + "/icon-a.png"}, {"display_categories", Json::array()}, {"date_modified", "2026-01-01T00:00:00Z"}};
  Json b = hit;
  b["project_id"] = "selftestB";
  b["slug"] = "selftest-b";
  b["title"] = "Selftest B";
  b["icon_url"] = other + "/icon-b.png";
  return Json{{"hits", {hit, b}}, {"offset", 0}, {"limit", 20}, {"total_hits", 2}}.dump();
}

// The real window on the display, with the page checks of tests/shell/selftest.
TEST(ShellWindow, PageChecksPassInTheRealWindow) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no DISPLAY: the window test needs an X display (scripts/test starts Xvfb)";
  DisplayLock display_lock;
  TempDir t;
  ostrel::test::write_file(t / ".minecraft" / "selftest.png", tiny_png());
  ostrel::test::write_file(t / ".minecraft" / "selftest.txt", "not a picture");
  ostrel::test::write_file(t / ".minecraft" / "instances" / "selftest-icon" / "instance.json",
                           R"({"name":"Selftest icon","version":"1.20.1"})");
  ostrel::test::write_file(t / ".minecraft" / "instances" / "selftest-icon" / "icon.png", tiny_png());
  ostrel::test::write_file(t / "config" / "gtk-3.0" / "settings.ini", "[Settings]\ngtk-enable-animations=0\n");
  // The catalogue's services: the search and the file CDN on one local server,
  // and a second name of it that is no catalogue origin.
  HttpsServer services;
  const std::string other = "https://localhost:" + std::to_string(services.port());
  services.route("GET", "/v2/search", [&](const ostrel::test::Request&) {
    return Reply::json(search_answer(services.url(), other));
  });
  services.route("GET", "/icon-[ab]\\.png", [](const ostrel::test::Request&) {
    Reply r{200, tiny_png(), "image/png"};
    return r;
  });
  std::map<std::string, std::optional<std::string>> env = services.env({Service::ModrinthApi, Service::ModrinthCdn});
  env.insert({
      {"OSTREL_SHELL_SELFTEST", "1"},
      {"OSTREL_SHELL_SELFTEST_DIR", std::string(OSTREL_SOURCE_DIR) + "/tests/shell/selftest"},
      {"HOME", t.path().string()},
      {"XDG_CONFIG_HOME", (t / "config").string()},
      {"XDG_DATA_HOME", (t / "data").string()},
      {"XDG_CACHE_HOME", (t / "cache").string()},
      {"APPDATA", std::nullopt},
  });
  const std::string a = (t / "drop pack.mrpack").string(), b = (t / "drop-b.png").string();
  ostrel::test::write_file(a, "not a zip");
  ostrel::test::write_file(b, tiny_png());
  ChromiumShape chromium;
  Json chromium_hash;
  for (int run = 1; run <= 2; ++run) {
    ChildProcess window({OSTREL_BIN}, env);
    ASSERT_TRUE(window.running());
    Json report;
    std::vector<std::string> steps;
    Json seen = Json::object();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(400);
    while (!report.is_object() && std::chrono::steady_clock::now() < deadline) {
      auto line = window.next_line(1000);
      if (!line) continue;
      Json j = Json::parse(*line, nullptr, false);
      if (!j.is_object()) continue;
      if (j.contains("selftest")) report = j;
      if (!j.contains("step")) continue;
      steps.push_back(j["step"].get<std::string>());
      seen[steps.back()] = act(j, {a, b}, window);
    }
    ASSERT_TRUE(report.is_object()) << "run " << run << " stdout:\n" << window.output();
    EXPECT_EQ(report["selftest"], "ok") << "run " << run << ": " << report.dump(1);
    EXPECT_EQ(window.stop(false, 20), 0);
    EXPECT_EQ(steps, (std::vector<std::string>{"drag", "resize", "drop", "select"}));
    // The select's list follows the window's dark look (GTK's light one is near white).
    EXPECT_GE(seen["select"].value("grey", -1), 0) << seen.dump();
    EXPECT_LT(seen["select"].value("grey", 255), 100) << "the select's list is not dark: " << seen.dump();
    // The page's storage lasts across starts.
    EXPECT_EQ(report["checks"]["storage"]["detail"], run) << report.dump(1);
    for (const char* name : {"bridge", "bundle", "inline-script", "third-host-picture", "scope-picture", "opus",
                             "reduced-motion", "skeleton", "bridge-shell-mode", "dialog-lang", "play-model",
                             "installs-icon", "catalogue-icons", "no-sideways-scroll", "native-controls", "software-paint", "window-icons", "drag-region", "corner-drag", "drop",
                             "select-popup"})
      EXPECT_EQ(report["checks"][name]["ok"], true) << name << ": " << report["checks"][name].dump() << "; the pointer's steps: " << seen.dump();
    // The window tells the page how it is drawn (the page then leaves out the blurs).
    EXPECT_EQ(report["checks"]["software-paint"]["detail"]["paint"],
              ostrel::platform::gpu_render_node_present() ? "gpu" : "software");
    if (chromium_hash.is_null()) chromium_hash = chromium.get();
    EXPECT_EQ(report["checks"]["skeleton"]["detail"]["shape"], chromium_hash)
        << "the template's tree differs between WebKitGTK and Chromium";
  }
  // The CDN icon was fetched; the other host's never was (the back end drops it).
  EXPECT_FALSE(services.requests_to("/icon-a.png").empty());
  EXPECT_TRUE(services.requests_to("/icon-b.png").empty());
}

// A headless command loads neither the window libraries nor the keyring: they
// come in only when a window opens or the account store needs them.
TEST(ShellWindow, HeadlessInvokeLoadsNoWindowOrKeyringLibraries) {
  TempDir tmp;
  auto r = ostrel::test::invoke("system_memory", std::nullopt,
                                {{"LD_DEBUG", "files"}, {"XDG_CONFIG_HOME", tmp.path().string()}});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  ASSERT_NE(r.err.find("file="), std::string::npos) << "the loader reported nothing: " << r.err.substr(0, 500);
  for (const char* lib : {"libwebkit2gtk", "libgtk-3", "libsecret"})
    EXPECT_EQ(r.err.find(lib), std::string::npos) << lib << " was loaded";
}

namespace {

// The window's web content process, found among its children by name.
int web_process_of(int parent) {
  for (const auto& e : std::filesystem::directory_iterator("/proc")) {
    if (e.path().filename().string().find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(e.path() / "stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 2));
    char state = 0;
    int ppid = 0;
    rest >> state >> ppid;
    if (ppid == parent && state != 'Z' && stat.substr(open + 1, close - open - 1) == "WebKitWebProces")
      return std::stoi(e.path().filename().string());
  }
  return -1;
}

// The launcher's window on the blank page, whose web process the test kills.
class CrashingWindow {
 public:
  explicit CrashingWindow(const TempDir& t, std::map<std::string, std::optional<std::string>> extra = {})
      : window_({OSTREL_BIN}, with_home(t, std::move(extra))) {}
  ChildProcess& process() { return window_; }
  // The blank page reports its first paint once per document.
  bool painted(int seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
      auto line = window_.next_line(500);
      if (line && line->find("\"first-paint\"") != std::string::npos) return true;
    }
    return false;
  }
  bool crash() {
    int pid = web_process_of(window_.pid());
    if (pid > 0) ::kill(pid, SIGKILL);
    return pid > 0;
  }
  // A click in the middle of the window, as a player's on a page that seems dead.
  bool press() {
    const std::string id = window_of(window_.pid());
    std::optional<Geometry> g;
    if (!id.empty()) g = geometry_of(id);
    if (!g) return false;
    xdotool({"mousemove", "--sync", std::to_string(g->x + g->width / 2), std::to_string(g->y + g->height / 2)});
    xdotool({"click", "1"});
    return true;
  }

 private:
  static std::map<std::string, std::optional<std::string>> with_home(const TempDir& t,
                                                                     std::map<std::string, std::optional<std::string>> env) {
    env.insert({{"OSTREL_BENCH", "blank"},
                {"HOME", t.path().string()},
                {"XDG_CONFIG_HOME", (t / "config").string()},
                {"XDG_DATA_HOME", (t / "data").string()},
                {"XDG_CACHE_HOME", (t / "cache").string()},
                {"APPDATA", std::nullopt}});
    return env;
  }
  ChildProcess window_;
};

}  // namespace

// A crashed page is loaded again, a few times; after that the window shows the
// stopped page, whose focused button loads the interface again.
TEST(ShellWindow, ACrashedPageIsLoadedAgainButNotForever) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no DISPLAY: the window test needs an X display (scripts/test starts Xvfb)";
  DisplayLock display_lock;
  TempDir t;
  CrashingWindow w(t);
  ChildProcess& window = w.process();
  ASSERT_TRUE(w.painted(120)) << window.output();
  for (int i = 1; i <= 3; ++i) {
    ASSERT_TRUE(w.crash()) << "no web process after load " << i;
    EXPECT_TRUE(w.painted(120)) << "the page did not come back after crash " << i;
  }
  ASSERT_TRUE(w.crash());
  EXPECT_FALSE(w.painted(8)) << "a fourth crash within a minute was loaded again";
  std::ifstream stat("/proc/" + std::to_string(window.pid()) + "/stat");
  std::string pid, name, state;
  stat >> pid >> name >> state;
  EXPECT_TRUE(state == "S" || state == "R") << "the window process is " << state;
  // Enter, as a player would press it on the stopped page.
  const std::string id = window_of(window.pid());
  ASSERT_FALSE(id.empty()) << "no window of the launcher on the display";
  xdotool({"windowfocus", "--sync", id});
  xdotool({"key", "--clearmodifiers", "Return"});
  EXPECT_TRUE(w.painted(120)) << "the stopped page's button did not load the interface again";
}

// The reloads are counted over a span of time only: once the last one is
// older than the span, a crash is loaded again (the span set short here).
TEST(ShellWindow, ACrashAfterTheReloadSpanIsLoadedAgain) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no DISPLAY: the window test needs an X display (scripts/test starts Xvfb)";
  DisplayLock display_lock;
  TempDir t;
  constexpr auto span = std::chrono::milliseconds(1500);
  CrashingWindow w(t, {{"OSTREL_TEST_RELOAD_WINDOW_MS", std::to_string(span.count())}});
  ASSERT_TRUE(w.painted(120)) << w.process().output();
  for (int i = 1; i <= 3; ++i) {
    ASSERT_TRUE(w.crash()) << "no web process after load " << i;
    ASSERT_TRUE(w.painted(120)) << "the page did not come back after crash " << i;
  }
  // Each reload is counted when its crash is seen, before its page paints.
  std::this_thread::sleep_for(span);
  ASSERT_TRUE(w.crash());
  EXPECT_TRUE(w.painted(120)) << "a crash after the span was not loaded again";
}

// A page whose main thread never comes back (here at the first press) takes no
// click, key or resize: the window ends its web process a few seconds after
// WebKit reports it unresponsive, and loads it again within the crashes'
// budget; a page that hangs each time ends on the stopped page.
TEST(ShellWindow, AHungPageIsEndedAndLoadedAgainButNotForever) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no DISPLAY: the window test needs an X display (scripts/test starts Xvfb)";
  DisplayLock display_lock;
  TempDir t;
  // On a busy machine each hang and reload takes long: the reloads are counted over
  // a span longer than the whole test.
  CrashingWindow w(t, {{"OSTREL_TEST_HANG_ON_PRESS", "1"}, {"OSTREL_TEST_RELOAD_WINDOW_MS", "900000"}});
  ChildProcess& window = w.process();
  ASSERT_TRUE(w.painted(120)) << window.output();
  for (int i = 1; i <= 3; ++i) {
    const int hung = web_process_of(window.pid());
    ASSERT_GT(hung, 0) << "no web process after load " << i;
    ASSERT_TRUE(w.press()) << "no window of the launcher on the display";
    EXPECT_TRUE(w.painted(120)) << "the page was not loaded again after hang " << i;
    EXPECT_NE(web_process_of(window.pid()), hung) << "the hung web process still runs after hang " << i;
  }
  ASSERT_TRUE(w.press());
  // The watch's grace and WebKit's own wait together take some seconds.
  EXPECT_FALSE(w.painted(30)) << "a fourth hang within a minute was loaded again";
  // Enter, as a player would press it on the stopped page.
  const std::string id = window_of(window.pid());
  ASSERT_FALSE(id.empty()) << "no window of the launcher on the display";
  xdotool({"windowfocus", "--sync", id});
  xdotool({"key", "--clearmodifiers", "Return"});
  EXPECT_TRUE(w.painted(120)) << "the stopped page's button did not load the interface again";
}

// The page script of one test of tests/shell, after the steps they share.
std::string page_steps_and(const std::string& folder) {
  const std::string here = std::string(OSTREL_SOURCE_DIR) + "/tests/shell/";
  return here + "page_steps:" + here + folder;
}

// The pointer moves in a few steps from where it was to (x, y), as a hand moves
// it over what lies between, and clicks there.
void glide_and_click(std::pair<int, int>& from, int x, int y) {
  for (int i = 1; i <= 6; ++i)
    xdotool({"mousemove", "--sync", std::to_string(from.first + (x - from.first) * i / 6),
             std::to_string(from.second + (y - from.second) * i / 6)});
  xdotool({"click", "1"});
  from = {x, y};
}

// Language switches with sounds on, each a reload while clips may be sounding:
// the page of tests/shell/lang_switch asks for the clicks to the language
// control, and each new document must answer them. The web process is the same
// at the end: no switch left a page for the hang watch to end.
TEST(ShellWindow, ThePageAnswersAfterEveryLanguageSwitchWithSoundsOn) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no DISPLAY: the window test needs an X display (scripts/test starts Xvfb)";
  DisplayLock display_lock;
  TempDir t;
  ChildProcess window({OSTREL_BIN}, {
                                        {"OSTREL_SHELL_SELFTEST", "1"},
                                        {"OSTREL_SHELL_SELFTEST_DIR", page_steps_and("lang_switch")},
                                        {"HOME", t.path().string()},
                                        {"XDG_CONFIG_HOME", (t / "config").string()},
                                        {"XDG_DATA_HOME", (t / "data").string()},
                                        {"XDG_CACHE_HOME", (t / "cache").string()},
                                        {"APPDATA", std::nullopt},
                                    });
  ASSERT_TRUE(window.running());
  constexpr int kSwitches = 30;
  std::vector<std::string> langs;
  Json failed;
  int web = -1;
  std::pair<int, int> pointer{0, 0};
  bool answered = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(840);
  while (!answered && failed.is_null() && std::chrono::steady_clock::now() < deadline) {
    auto line = window.next_line(1000);
    if (!line) continue;
    Json j = Json::parse(*line, nullptr, false);
    if (!j.is_object()) continue;
    if (j.contains("failed")) failed = j;
    if (j.contains("document")) {
      langs.push_back(j.value("lang", std::string()));
      if (web < 0) web = web_process_of(window.pid());
    }
    if (j.value("step", std::string()) != "click") continue;
    // The document after the last switch has answered its first click.
    if (j.value("what", std::string()) == "system" && j.value("n", -1) == kSwitches) answered = true;
    if (answered) break;
    // The pointer goes its way over the page, past what plays the hover sound.
    glide_and_click(pointer, j["x"].get<int>(), j["y"].get<int>());
  }
  EXPECT_TRUE(failed.is_null()) << failed.dump();
  ASSERT_TRUE(answered) << "documents seen: " << langs.size() << "\n" << window.output().substr(0, 4000);
  ASSERT_EQ(langs.size(), static_cast<size_t>(kSwitches + 1));
  for (size_t i = 1; i < langs.size(); ++i) EXPECT_NE(langs[i], langs[i - 1]) << "switch " << i << " kept the language";
  EXPECT_EQ(web_process_of(window.pid()), web) << "the web process was ended and started again on the way";
}

// Toasts in the real window, raised by the pointer's clicks: the page of
// tests/shell/toast_place measures each toast, in WebKitGTK's own layout,
// against the header's controls, the screen's first row, the button that
// raised it and the open dialog's controls; a backup of several worlds shows
// one toast; the pointer rests where it clicked and the toast still closes.
TEST(ShellWindow, ToastsLeaveTheControlsAPersonReachesForNextFree) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) GTEST_SKIP() << "no DISPLAY: the window test needs an X display (scripts/test starts Xvfb)";
  DisplayLock display_lock;
  TempDir t;
  for (const char* world : {"Camp", "Harbour", "Quarry"})
    ostrel::test::write_file(t / ".minecraft" / "saves" / world / "level.dat", "not read here");
  ostrel::test::write_file(t / ".minecraft" / "instances" / "selftest" / "instance.json",
                           R"({"name":"Selftest","version":"Release 1.20.1"})");
  ostrel::test::write_file(t / ".minecraft" / "instances" / "selftest" / "options.txt", "fov:0.5");
  ostrel::test::write_file(t / "config" / "gtk-3.0" / "settings.ini", "[Settings]\ngtk-enable-animations=0\n");
  HttpsServer services;
  const std::string feed = R"({"version":1,"entries":[]})";
  services.route("GET", "/v2/(news|javaPatchNotes)\\.json", [&](const ostrel::test::Request&) { return Reply::json(feed); });
  std::map<std::string, std::optional<std::string>> env = services.env({Service::LauncherContent, Service::ModrinthApi});
  const std::string dest = (t / "Selftest-1.0.0.mrpack").string();
  env.insert({
      {"OSTREL_SHELL_SELFTEST", "1"},
      {"OSTREL_SHELL_SELFTEST_DIR", page_steps_and("toast_place")},
      {"OSTREL_TEST_EXPORT_TO", dest},
      {"HOME", t.path().string()},
      {"XDG_CONFIG_HOME", (t / "config").string()},
      {"XDG_DATA_HOME", (t / "data").string()},
      {"XDG_CACHE_HOME", (t / "cache").string()},
      {"APPDATA", std::nullopt},
  });
  ChildProcess window({OSTREL_BIN}, env);
  ASSERT_TRUE(window.running());
  std::map<std::string, Json> checks;
  Json failed;
  bool done = false;
  std::pair<int, int> pointer{0, 0};
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(600);
  while (!done && failed.is_null() && std::chrono::steady_clock::now() < deadline) {
    auto line = window.next_line(1000);
    if (!line) continue;
    Json j = Json::parse(*line, nullptr, false);
    if (!j.is_object()) continue;
    if (j.contains("failed")) failed = j;
    if (j.contains("done")) done = true;
    if (j.contains("check")) checks[j["check"].get<std::string>()] = j["detail"];
    if (j.value("step", std::string()) != "click") continue;
    // The pointer goes its way to the control, clicks and stays there.
    glide_and_click(pointer, j["x"].get<int>(), j["y"].get<int>());
  }
  window.stop(false, 20);
  EXPECT_TRUE(failed.is_null()) << failed.dump();
  ASSERT_TRUE(done) << window.output().substr(0, 4000);
  for (const char* name : {"news", "burst", "export"}) {
    ASSERT_TRUE(checks.count(name)) << name;
    const Json& c = checks[name];
    EXPECT_FALSE(c.contains("failed")) << name << ": " << c.dump();
    EXPECT_EQ(c.value("covered", Json::array()), Json::array()) << name << ": " << c.dump();
  }
  // «Лента обновлена.» shows 3000 ms: gone well before a toast kept by a resting pointer would be.
  EXPECT_LT(checks["news"].value("closedAfterMs", 1 << 20), 6000) << checks["news"].dump();
  EXPECT_EQ(checks["burst"].value("title", std::string()), "Бэкапы созданы: 3") << checks["burst"].dump();
  EXPECT_EQ(checks["burst"].value("most", 0), 1) << "the backups raised more than one toast: " << checks["burst"].dump();
  EXPECT_EQ(checks["export"].value("inDialog", Json::array()), Json::array()) << checks["export"].dump();
  EXPECT_TRUE(std::filesystem::exists(dest));
}
