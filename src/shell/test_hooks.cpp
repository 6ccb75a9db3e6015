// Test builds only (OSTREL_TEST_HOOKS): the page checks of tests/shell/selftest
// (OSTREL_SHELL_SELFTEST=1), the benchmarks' hooks (OSTREL_BENCH...), the
// short spans of the tests that wait one out and the page that hangs on purpose
// (OSTREL_TEST_...).
#include "shell/test_hooks.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>

#include "core/app.h"
#include "core/digest.h"
#include "core/fs_util.h"
#include "core/text.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "platform/system_info.h"

namespace ostrel::shell {

namespace {

bool env_is(const char* name, const char* value) {
  auto v = platform::env(name);
  return v && *v == value;
}

unsigned env_ms(const char* name) {
  auto v = platform::env(name);
  return v ? static_cast<unsigned>(std::strtoul(v->c_str(), nullptr, 10)) : 0u;
}

template <class J>
void say(const J& line) {
  std::string text = dump_compact(line) + "\n";
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

// The page checks, concatenated in name order; OSTREL_SHELL_SELFTEST_DIR may
// name several folders, separated by ':', the helpers' first.
std::string selftest_script() {
  std::string dirs;
  if (auto d = platform::env("OSTREL_SHELL_SELFTEST_DIR")) dirs = *d;
#ifdef OSTREL_SELFTEST_DIR
  else dirs = OSTREL_SELFTEST_DIR;
#endif
  std::vector<std::filesystem::path> files;
  for (size_t at = 0; at <= dirs.size();) {
    const size_t end = std::min(dirs.find(':', at), dirs.size());
    const std::filesystem::path dir = dirs.substr(at, end - at);
    at = end + 1;
    std::vector<std::filesystem::path> here;
    for (const auto& e : platform::folder_entries(dir))
      if (e.path().extension() == ".js") here.push_back(e.path());
    std::sort(here.begin(), here.end());
    files.insert(files.end(), here.begin(), here.end());
  }
  std::string src;
  for (const auto& f : files)
    if (auto text = read_file(f)) src += "\n// " + f.filename().string() + "\n" + *text + "\n";
  return src;
}

// The second animation frame after the document starts is its first paint.
constexpr const char* kFirstPaintScript = R"JS((function () {
  function mark() { if (window.__OSTREL__) window.__OSTREL__.invoke('shell:mark', { name: 'first-paint' }); }
  requestAnimationFrame(function () { requestAnimationFrame(mark); });
})();)JS";

// A first start with the interface's animations switched off.
constexpr const char* kStillScript = R"JS((function () {
  var key = 'ostrel.vizovide.v1';
  try { if (!localStorage.getItem(key)) localStorage.setItem(key, JSON.stringify({ opts: { animations: false } })); } catch (e) {}
})();)JS";

// A page that hangs as a stuck web process does: at the first press of a button
// or key its main thread never comes back.
constexpr const char* kHangScript = R"JS((function () {
  function hang() { for (;;) {} }
  window.addEventListener('mousedown', hang, true);
  window.addEventListener('keydown', hang, true);
})();)JS";

// One line of text: the least a page shows, so that its first frame on the
// display can be told from the window's own background.
constexpr const char* kBlankPage =
    "<!doctype html><html lang=\"ru\"><head><meta charset=\"utf-8\"><title>Ostrel Vizovide</title></head>"
    "<body style=\"color:#E8EAED;font:14px sans-serif\"><p>Ostrel Vizovide</p></body></html>";

// The window's icons as the window manager gets them: each one's size and the
// colour at its centre.
Json icon_report(GtkWindow* w) {
  Json out = Json::array();
  GList* list = gtk_window_get_icon_list(w);
  for (GList* l = list; l; l = l->next) {
    auto* pb = GDK_PIXBUF(l->data);
    int width = gdk_pixbuf_get_width(pb), height = gdk_pixbuf_get_height(pb);
    int n = gdk_pixbuf_get_n_channels(pb);
    const guchar* px = gdk_pixbuf_read_pixels(pb) + (height / 2) * gdk_pixbuf_get_rowstride(pb) + (width / 2) * n;
    out.push_back({{"width", width}, {"height", height}, {"centre", {px[0], px[1], px[2]}}});
  }
  g_list_free(list);
  return out;
}

class WindowTestHooks : public TestHooks {
 public:
  explicit WindowTestHooks(HookedWindow& w) : w_(w) {}

  bool swallow_window_op(const std::string& op) override {
    if (!selftest_) return false;
    window_ops_.push_back(op);
    say(Json{{"window-op", op}});  // the test's pointer waits for the move to begin
    return op == "minimize" || op == "close";
  }

  bool answer_dialog(const DialogRequest& req, const std::function<void(std::optional<std::string>)>& done) override {
    if (!selftest_) return false;
    Json r = dialog_request_json(req);
    r["lang"] = req.lang;
    dialogs_.push_back(std::move(r));
    std::optional<std::string> answer;
    answer.swap(next_dialog_);
    done(answer);
    return true;
  }

  bool call(const std::string& cmd, const Json& args, const Responder& respond) override {
    if (!selftest_ || cmd != "shell:selftest") return false;
    selftest_call(args, respond);
    return true;
  }

  std::vector<std::string> document_scripts() override {
    marked_.clear();
    std::vector<std::string> out;
    if (bench_) out.push_back(kFirstPaintScript);
    if (env_is("OSTREL_BENCH_ANIMATIONS", "0")) out.push_back(kStillScript);
    if (hang_) out.push_back(kHangScript);
    if (selftest_) out.push_back(selftest_script());
    return out;
  }

  // first-paint: the document's second frame; first-frame: the interface's first after its mount;
  // first-picture: the first frame with the background picture the page blurred itself.
  void mark(const std::string& name) override {
    if (!bench_ || (name != "first-paint" && name != "first-frame" && name != "first-picture") ||
        !marked_.insert(name).second)
      return;
    OrderedJson line;
    line["mark"] = name;
    line["ms"] = platform::ms_since_start();
    // The same moment on the machine's monotonic clock, which a benchmark reading the
    // display shares: its frames and these marks go on one line of time.
    line["at"] = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
    say(line);
  }

  unsigned answer_delay_ms() const override { return late_ms_; }
  unsigned reload_window_ms() const override { return reload_window_ms_; }
  const char* page_override() const override { return blank_ ? kBlankPage : nullptr; }
  bool trust_any_certificate() const override { return selftest_ && platform::env("OSTREL_CA_FILE").has_value(); }

  bool any() const { return selftest_ || bench_ || hang_ || late_ms_ > 0 || reload_window_ms_ > 0; }

 private:
  void selftest_call(const Json& args, const Responder& respond) {
    std::string op = args.is_object() ? args.value("op", std::string()) : std::string();
    App* app = w_.app();
    GtkWindow* win = w_.window();
    if (op == "ping") {
      // Proves the event road: the page hands this nonce back in its report.
      std::string raw = platform::random_bytes(8);
      nonce_ = "ostrel-selftest-" + to_hex(reinterpret_cast<const uint8_t*>(raw.data()), raw.size());
      if (app) app->emit("shell-selftest", Json{{"nonce", nonce_}});
      return respond(true, Answer::null());
    }
    if (op == "window") {
      Json geo = Json::object();
      if (win) {
        int x = 0, y = 0, w = 0, h = 0;
        gtk_window_get_position(win, &x, &y);
        gtk_window_get_size(win, &w, &h);
        geo = {{"x", x}, {"y", y}, {"width", w}, {"height", h}, {"maximized", gtk_window_is_maximized(win) != 0}};
        if (args.value("icons", false)) geo["icons"] = icon_report(win);
      }
      return respond(true, Answer::of(geo));
    }
    if (op == "dialogs") return respond(true, Answer::of(dialogs_));
    if (op == "answer-dialog") {  // the next dialog answers this path, as a person picking it would
      next_dialog_ = args.value("path", std::string());
      return respond(true, Answer::null());
    }
    if (op == "window-ops") return respond(true, Answer::of(window_ops_));
    if (op == "emit") {  // an event as the back end would send it
      if (app) app->emit(args.value("event", std::string()), args.value("payload", Json()));
      return respond(true, Answer::null());
    }
    if (op == "env") {  // the test's settings that the page checks need
      auto v = platform::env(args.value("name", std::string()));
      return respond(true, Answer::of(v ? Json(*v) : Json()));
    }
    if (op == "pixels") return pixels(args.value("points", Json::array()), args.value("save", std::string()), respond);
    if (op == "say") {
      say(args.value("line", Json::object()));
      return respond(true, Answer::null());
    }
    if (op == "report") {
      const Json checks = args.value("checks", Json::object());
      bool ok = checks.is_object() && !checks.empty();
      for (const auto& [name, c] : checks.items())
        if (!c.is_object() || c.value("ok", false) != true) ok = false;
      const Json nonce = checks.is_object() && checks.contains("bridge") ? checks["bridge"].value("detail", Json()) : Json();
      if (nonce_.empty() || nonce != Json(nonce_)) ok = false;
      say(Json{{"selftest", ok ? "ok" : "failed"}, {"checks", checks}});
      respond(true, Answer::null());
      return w_.quit(ok ? 0 : 1);
    }
    respond(false, Answer::of(Json("shell:selftest: unknown op " + op)));
  }

  // The colours the window shows at the page's points (CSS pixels), read back
  // from the display: what the compositor drew, 3D layers included (a web view
  // snapshot paints the page again without them).
  void pixels(const Json& points, const std::string& save, const Responder& respond) {
    GtkWidget* view = w_.view();
    GdkWindow* gw = view ? gtk_widget_get_window(view) : nullptr;
    if (!gw) return respond(false, Answer::of(Json("no window")));
    int w = gdk_window_get_width(gw), h = gdk_window_get_height(gw);
    GdkPixbuf* shot = gdk_pixbuf_get_from_window(gw, 0, 0, w, h);
    if (!shot) return respond(false, Answer::of(Json("no picture of the window")));
    int scale = gdk_window_get_scale_factor(gw), n = gdk_pixbuf_get_n_channels(shot);
    int pw = gdk_pixbuf_get_width(shot), ph = gdk_pixbuf_get_height(shot), stride = gdk_pixbuf_get_rowstride(shot);
    const guchar* data = gdk_pixbuf_read_pixels(shot);
    Json out = Json::array();
    for (const auto& p : points) {
      int x = static_cast<int>(p.value("x", 0.0) * scale), y = static_cast<int>(p.value("y", 0.0) * scale);
      if (x < 0 || y < 0 || x >= pw || y >= ph) {
        out.push_back(nullptr);
        continue;
      }
      const guchar* px = data + y * stride + x * n;
      out.push_back({px[0], px[1], px[2]});
    }
    if (!save.empty()) gdk_pixbuf_save(shot, save.c_str(), "png", nullptr, nullptr);  // to look at a failure
    g_object_unref(shot);
    respond(true, Answer::of(out));
  }

  HookedWindow& w_;
  const bool selftest_ = env_is("OSTREL_SHELL_SELFTEST", "1");
  const bool bench_ = platform::env("OSTREL_BENCH").has_value();
  const bool blank_ = env_is("OSTREL_BENCH", "blank");
  // The page of the test that a hung page is ended and loaded again.
  const bool hang_ = env_is("OSTREL_TEST_HANG_ON_PRESS", "1");
  // Does the start-up wait for the back end?
  const unsigned late_ms_ = env_ms("OSTREL_BENCH_LATE_MS");
  // A test that waits out the crash-reload span sets it short.
  const unsigned reload_window_ms_ = env_ms("OSTREL_TEST_RELOAD_WINDOW_MS");
  std::string nonce_;
  Json dialogs_ = Json::array();
  std::optional<std::string> next_dialog_;  // else a dialog is cancelled
  Json window_ops_ = Json::array();
  std::set<std::string> marked_;
};

}  // namespace

std::unique_ptr<TestHooks> make_test_hooks(HookedWindow& window) {
  auto hooks = std::make_unique<WindowTestHooks>(window);
  if (!hooks->any()) return nullptr;
  return hooks;
}

}  // namespace ostrel::shell
