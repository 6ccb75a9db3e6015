#include "shell/gtk_frontend.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>
#include <vector>

#include "core/digest.h"
#include "core/fs_util.h"
#include "core/log.h"
#include "core/text.h"
#include "platform/platform.h"
#include "platform/system_info.h"
#include "shell/app_protocol.h"
#include "shell/bridge_script.h"
#include "shell/csp.h"
#include "shell/gtk_dialogs.h"
#include "shell/page_gate.h"

namespace ostrel::shell {

// ---- main loop ----

void GtkLoop::post(std::function<void()> fn) {
  std::lock_guard lk(mu_);
  q_.push_back(std::move(fn));
  if (!scheduled_) {
    scheduled_ = true;
    // An idle source, never a direct call: post() may come from the main thread itself.
    g_idle_add_full(G_PRIORITY_DEFAULT, reinterpret_cast<GSourceFunc>(&GtkLoop::drain), this, nullptr);
  }
}

int GtkLoop::drain(void* self) {
  auto* loop = static_cast<GtkLoop*>(self);
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lk(loop->mu_);
    batch.swap(loop->q_);
    loop->scheduled_ = false;  // work posted from here on gets a drain of its own, after this batch
  }
  for (auto& fn : batch) fn();
  return G_SOURCE_REMOVE;
}

void GtkLoop::run_on_main(std::function<void()> fn) {
  if (on_main_thread()) fn();
  else post(std::move(fn));
}

// ---- the window "main" ----

void MainWindow::on_window(void (*op)(void*)) {
  loop_.run_on_main([this, op] {
    if (win_) op(win_);
  });
}

void MainWindow::minimize() { on_window([](void* w) { gtk_window_iconify(GTK_WINDOW(w)); }); }
void MainWindow::unminimize() { on_window([](void* w) { gtk_window_deiconify(GTK_WINDOW(w)); }); }
void MainWindow::show() { on_window([](void* w) { gtk_widget_show(GTK_WIDGET(w)); }); }
void MainWindow::hide() { on_window([](void* w) { gtk_widget_hide(GTK_WIDGET(w)); }); }
void MainWindow::focus() { on_window([](void* w) { gtk_window_present(GTK_WINDOW(w)); }); }

// ---- the web view and its bridge ----

namespace {

constexpr int kResizeBorder = 6;  // px of the view's edge that resize the frameless window

std::string random_hex(size_t bytes) {
  std::string raw = platform::random_bytes(bytes);
  return to_hex(reinterpret_cast<const uint8_t*>(raw.data()), raw.size());
}

bool is_app_uri(std::string_view uri) {
  const std::string prefix = std::string(kAppOrigin) + "/";
  return uri.substr(0, prefix.size()) == prefix;
}

bool env_is(const char* name, const char* value) {
  auto v = platform::env(name);
  return v && *v == value;
}

void finish_bytes(WebKitURISchemeRequest* req, int status, const std::string& mime, std::string bytes,
                  const std::string& policy = {}) {
  auto* held = new std::string(std::move(bytes));
  GBytes* gb = g_bytes_new_with_free_func(held->data(), held->size(),
                                          [](gpointer p) { delete static_cast<std::string*>(p); }, held);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(gb);
  WebKitURISchemeResponse* resp = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(gb)));
  webkit_uri_scheme_response_set_status(resp, static_cast<guint>(status), nullptr);
  webkit_uri_scheme_response_set_content_type(resp, mime.c_str());
  if (!policy.empty()) {
    SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(h, "Content-Security-Policy", policy.c_str());
    webkit_uri_scheme_response_set_http_headers(resp, h);  // takes the headers
  }
  webkit_uri_scheme_request_finish_with_response(req, resp);
  g_object_unref(resp);
  g_object_unref(stream);
  g_bytes_unref(gb);
}

void finish_status(WebKitURISchemeRequest* req, int status, const std::string& text) {
  finish_bytes(req, status, "text/plain; charset=utf-8", text);
}

// The edge (or corner) of a window of this size that a point lies on.
std::optional<GdkWindowEdge> edge_at(double x, double y, int w, int h) {
  bool left = x < kResizeBorder, right = x >= w - kResizeBorder;
  bool top = y < kResizeBorder, bottom = y >= h - kResizeBorder;
  if (top && left) return GDK_WINDOW_EDGE_NORTH_WEST;
  if (top && right) return GDK_WINDOW_EDGE_NORTH_EAST;
  if (bottom && left) return GDK_WINDOW_EDGE_SOUTH_WEST;
  if (bottom && right) return GDK_WINDOW_EDGE_SOUTH_EAST;
  if (top) return GDK_WINDOW_EDGE_NORTH;
  if (bottom) return GDK_WINDOW_EDGE_SOUTH;
  if (left) return GDK_WINDOW_EDGE_WEST;
  if (right) return GDK_WINDOW_EDGE_EAST;
  return std::nullopt;
}

const char* cursor_name(GdkWindowEdge e) {
  switch (e) {
    case GDK_WINDOW_EDGE_NORTH_WEST: return "nw-resize";
    case GDK_WINDOW_EDGE_NORTH_EAST: return "ne-resize";
    case GDK_WINDOW_EDGE_SOUTH_WEST: return "sw-resize";
    case GDK_WINDOW_EDGE_SOUTH_EAST: return "se-resize";
    case GDK_WINDOW_EDGE_NORTH: return "n-resize";
    case GDK_WINDOW_EDGE_SOUTH: return "s-resize";
    case GDK_WINDOW_EDGE_WEST: return "w-resize";
    case GDK_WINDOW_EDGE_EAST: return "e-resize";
  }
  return "default";
}

std::vector<std::string> dropped_paths(GtkSelectionData* data) {
  std::vector<std::string> paths;
  gchar** uris = data ? gtk_selection_data_get_uris(data) : nullptr;
  for (gchar** u = uris; u && *u; ++u) {
    if (gchar* file = g_filename_from_uri(*u, nullptr, nullptr)) {  // file:// only
      paths.emplace_back(file);
      g_free(file);
    }
  }
  g_strfreev(uris);
  return paths;
}

// The test-only page checks, concatenated in name order (see tests/shell/selftest).
std::string selftest_script() {
  std::filesystem::path dir;
  if (auto d = platform::env("OSTREL_SHELL_SELFTEST_DIR")) dir = *d;
#ifdef OSTREL_SELFTEST_DIR
  else dir = OSTREL_SELFTEST_DIR;
#endif
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator(dir, ec); !ec && it != std::filesystem::directory_iterator();
       it.increment(ec))
    if (it->path().extension() == ".js") files.push_back(it->path());
  std::sort(files.begin(), files.end());
  std::string src;
  for (const auto& f : files)
    if (auto text = read_file(f)) src += "\n// " + f.filename().string() + "\n" + *text + "\n";
  return src;
}

// Benchmarks: the second animation frame after the document starts is its first paint.
constexpr const char* kBenchScript = R"JS((function () {
  function mark() { if (window.__OSTREL__) window.__OSTREL__.invoke('shell:mark', { name: 'first-paint' }); }
  requestAnimationFrame(function () { requestAnimationFrame(mark); });
})();)JS";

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

// Benchmarks: a first start with the interface's animations switched off.
constexpr const char* kBenchStillScript = R"JS((function () {
  var key = 'ostrel.vizovide.v1';
  try { if (!localStorage.getItem(key)) localStorage.setItem(key, JSON.stringify({ opts: { animations: false } })); } catch (e) {}
})();)JS";

// Told before the page's own scripts run: with nothing but the CPU to draw, the page
// leaves out the blurs its compositor would redo for every frame.
constexpr const char* kSoftwarePaintScript =
    "Object.defineProperty(window, '__OSTREL_PAINT__', { value: 'software' });";

constexpr const char* kBlankPage = "<!doctype html><html lang=\"ru\"><head><meta charset=\"utf-8\"><title>Ostrel Vizovide</title></head><body></body></html>";

}  // namespace

// Reloads of a crashed page: at most three in any minute.
struct RestartBudget {
  static constexpr double kWindowMs = 60000;
  static constexpr size_t kMax = 3;
  std::vector<double> recent;
  bool allow(double now_ms) {
    std::erase_if(recent, [&](double t) { return now_ms - t > kWindowMs; });
    if (recent.size() >= kMax) return false;
    recent.push_back(now_ms);
    return true;
  }
};

struct WebBridge : ShellHost {
  GtkFrontend& fe;
  App* app = nullptr;
  GtkWidget* win = nullptr;
  WebKitWebView* view = nullptr;
  WebKitUserContentManager* ucm = nullptr;
  std::string token = random_hex(16);
  uint64_t load = 0;  // the number of the document now in the view
  int exit_code = 0;
  int open_windows = 0;
  std::string policy;  // the page's base policy with the scripts' hashes
  std::unique_ptr<PageGate> gate;

  // The view's last primary press, until its release: what a move starts from.
  struct Press {
    bool held = false;
    guint button = 0;
    double x_root = 0, y_root = 0;
    guint32 time = 0;
  } press;
  bool edge_cursor = false;

  struct Drop {
    bool entered = false, asked = false, dropping = false;
    guint leave_idle = 0;
    guint32 time = 0;
  } drop;

  bool selftest = env_is("OSTREL_SHELL_SELFTEST", "1");
  std::string selftest_nonce;
  Json selftest_dialogs = Json::array();
  Json selftest_window_ops = Json::array();
  bool bench = platform::env("OSTREL_BENCH").has_value();
  bool software_paint = false;
  bool bench_blank = env_is("OSTREL_BENCH", "blank");
  std::set<std::string> marked;
  RestartBudget restarts;
  // Benchmarks: every answer held back this long (does the start-up wait for the back end?).
  guint bench_late_ms = [] {
    auto v = platform::env("OSTREL_BENCH_LATE_MS");
    return v ? static_cast<guint>(std::strtoul(v->c_str(), nullptr, 10)) : 0u;
  }();

  explicit WebBridge(GtkFrontend& f) : fe(f) {
#ifndef OSTREL_SERVE_UI
    selftest = false;  // release packages carry no test hooks
#endif
    gate = std::make_unique<PageGate>(*this, [this](const std::string& name, InvokeArgs args, Responder respond) {
      return fe.handler_ && fe.handler_(name, std::move(args), std::move(respond));
    });
  }

  bool from_our_page() const {
    const char* uri = view ? webkit_web_view_get_uri(view) : nullptr;
    return is_app_uri(uri ? uri : "");
  }

  void call_page(const char* body, GVariant* args) {
    if (!from_our_page()) {  // answers and events are for the interface only
      g_variant_unref(g_variant_ref_sink(args));
      return;
    }
    // Failures (a page that is still loading, or not ours) change nothing.
    webkit_web_view_call_async_javascript_function(view, body, -1, args, nullptr, nullptr, nullptr, nullptr, nullptr);
  }

  static GVariant* text_variant(const std::string& s) {
    return g_variant_new_string(is_valid_utf8(s) ? s.c_str() : utf8_lossy(s).c_str());
  }

  // Only text crosses into the page: the web view refuses other argument types.
  void send_answer(uint64_t for_load, uint64_t id, bool ok, const Answer& a) {
    if (for_load != load) return;  // the page that asked is gone
    Json head = {{"id", id}, {"load", for_load}, {"ok", ok}, {"bytes", a.bytes.has_value()}};
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&b, "{sv}", "head", text_variant(dump_compact(head)));
    g_variant_builder_add(&b, "{sv}", "payload", text_variant(a.bytes ? base64_encode(*a.bytes) : a.json));
    call_page("window.__OSTREL__._resolve(head, payload);", g_variant_builder_end(&b));
  }

  void deliver(const std::string& event, const std::string& payload_json) {
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&b, "{sv}", "event", text_variant(event));
    g_variant_builder_add(&b, "{sv}", "payload", text_variant(payload_json));
    call_page("window.__OSTREL__._emit(event, payload);", g_variant_builder_end(&b));
  }

  void on_message(JSCValue* value) {
    if (!from_our_page() || !jsc_value_is_object(value)) return;
    char* text = jsc_value_to_json(value, 0);
    if (!text) return;
    Json msg = Json::parse(text, nullptr, false);
    g_free(text);
    // Only the script that the shell put into the top frame knows the token.
    if (!msg.is_object() || msg.value("t", Json()) != Json(token)) return;
    const Json& load_v = msg.value("load", Json());
    const Json& id_v = msg.value("id", Json());
    const Json& cmd_v = msg.value("cmd", Json());
    const Json& args_v = msg.value("args", Json());
    if (!load_v.is_number_unsigned() || !id_v.is_number_unsigned() || !cmd_v.is_string() || !args_v.is_string()) return;
    if (load_v.get<uint64_t>() != load) return;  // a message of a document being replaced
    uint64_t id = id_v.get<uint64_t>(), for_load = load;
    std::string cmd = cmd_v.get<std::string>();

    auto answered = std::make_shared<bool>(false);
    Responder respond = [this, id, for_load, answered](bool ok, Answer a) {
      fe.loop_.run_on_main([this, id, for_load, answered, ok, a = std::move(a)] {
        if (*answered) return;  // one answer per call
        *answered = true;
        if (bench_late_ms == 0) return send_answer(for_load, id, ok, a);
        auto* later = new std::function<void()>([this, for_load, id, ok, a] { send_answer(for_load, id, ok, a); });
        g_timeout_add(bench_late_ms, +[](gpointer p) -> gboolean {
          std::unique_ptr<std::function<void()>> fn(static_cast<std::function<void()>*>(p));
          (*fn)();
          return G_SOURCE_REMOVE;
        }, later);
      });
    };
    auto parsed = parse_invoke_args(args_v.get<std::string>());
    if (!parsed) return respond(false, Answer::of(Json("invalid JSON arguments: " + parsed.error())));
    if (selftest && cmd == "shell:selftest") return selftest_call(parsed.value().value, respond);
    gate->call(cmd, std::move(parsed).value(), respond);
  }

  // ---- what the shell does for the page ----

  bool window_op(const std::string& op) override {
    GtkWindow* w = win ? GTK_WINDOW(win) : nullptr;
    if (selftest) {
      // Recorded for the page checks; minimising or closing would end them.
      selftest_window_ops.push_back(op);
      if (op == "minimize" || op == "close") return true;
    }
    if (op == "minimize") {
      if (w) gtk_window_iconify(w);
    } else if (op == "toggle_maximize") {
      if (w) gtk_window_is_maximized(w) ? gtk_window_unmaximize(w) : gtk_window_maximize(w);
    } else if (op == "close") {
      if (w) gtk_window_close(w);
    } else if (op == "start_dragging") {
      // Only while the press that asked for it is still held: a move begun
      // after the release would stick to the pointer.
      if (w && press.held) {
        press.held = false;
        gtk_window_begin_move_drag(w, static_cast<gint>(press.button), static_cast<gint>(press.x_root),
                                   static_cast<gint>(press.y_root), press.time);
      }
    } else {
      return false;
    }
    return true;
  }

  void open_dialog(const DialogRequest& req, std::function<void(std::optional<std::string>)> done) override {
    if (selftest) {  // the page checks see what was asked; nothing waits for a hand on the display
      Json r = dialog_request_json(req);
      r["lang"] = req.lang;
      selftest_dialogs.push_back(std::move(r));
      return done(std::nullopt);
    }
    run_file_dialog(win ? GTK_WINDOW(win) : nullptr, req, std::move(done));
  }

  void release_cached() override {
    // Only the web process's memory cache: the disk cache of remote pictures stays.
    if (!view) return;
    WebKitWebsiteDataManager* data = webkit_web_context_get_website_data_manager(webkit_web_view_get_context(view));
    webkit_website_data_manager_clear(data, WEBKIT_WEBSITE_DATA_MEMORY_CACHE, 0, nullptr, nullptr, nullptr);
  }

  void mark(const std::string& name) override {
    // first-paint: the document's second frame; first-frame: the interface's first after its mount;
    // first-picture: the first frame with the background picture the page blurred itself.
    if (!bench || (name != "first-paint" && name != "first-frame" && name != "first-picture") ||
        !marked.insert(name).second)
      return;
    OrderedJson line;
    line["mark"] = name;
    line["ms"] = platform::ms_since_start();
    std::string text = dump_compact(line) + "\n";
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
  }

  // ---- the test-only hooks (OSTREL_SHELL_SELFTEST=1) ----

  void selftest_call(const Json& args, const Responder& respond) {
    std::string op = args.is_object() ? args.value("op", std::string()) : std::string();
    if (op == "ping") {
      // Proves the event road: the page hands this nonce back in its report.
      selftest_nonce = "ostrel-selftest-" + random_hex(8);
      if (app) app->emit("shell-selftest", Json{{"nonce", selftest_nonce}});
      return respond(true, Answer::null());
    }
    if (op == "window") {
      Json geo = Json::object();
      if (win) {
        int x = 0, y = 0, w = 0, h = 0;
        gtk_window_get_position(GTK_WINDOW(win), &x, &y);
        gtk_window_get_size(GTK_WINDOW(win), &w, &h);
        geo = {{"x", x}, {"y", y}, {"width", w}, {"height", h}, {"maximized", gtk_window_is_maximized(GTK_WINDOW(win)) != 0}};
        if (args.value("icons", false)) geo["icons"] = icon_report(GTK_WINDOW(win));
      }
      return respond(true, Answer::of(geo));
    }
    if (op == "dialogs") return respond(true, Answer::of(selftest_dialogs));
    if (op == "window-ops") return respond(true, Answer::of(selftest_window_ops));
    if (op == "emit") {  // an event as the back end would send it
      if (app) app->emit(args.value("event", std::string()), args.value("payload", Json()));
      return respond(true, Answer::null());
    }
    if (op == "env") {  // the test's settings that the page checks need
      auto v = platform::env(args.value("name", std::string()));
      return respond(true, Answer::of(v ? Json(*v) : Json()));
    }
    if (op == "pixels") return screen_pixels(args.value("points", Json::array()), args.value("save", std::string()), respond);
    if (op == "say" || op == "report") {
      Json line = args.value("line", Json::object());
      if (op == "report") {
        const Json checks = args.value("checks", Json::object());
        bool ok = checks.is_object() && !checks.empty();
        for (const auto& [name, c] : checks.items())
          if (!c.is_object() || c.value("ok", false) != true) ok = false;
        const Json nonce = checks.is_object() && checks.contains("bridge") ? checks["bridge"].value("detail", Json()) : Json();
        if (selftest_nonce.empty() || nonce != Json(selftest_nonce)) ok = false;
        line = {{"selftest", ok ? "ok" : "failed"}, {"checks", checks}};
        exit_code = ok ? 0 : 1;
      }
      std::string text = dump_compact(line) + "\n";
      std::fwrite(text.data(), 1, text.size(), stdout);
      std::fflush(stdout);
      respond(true, Answer::null());
      if (op == "report") gtk_main_quit();
      return;
    }
    respond(false, Answer::of(Json("shell:selftest: unknown op " + op)));
  }

  // The colours the window shows at the page's points (CSS pixels), read back
  // from the display: what the compositor drew, 3D layers included (a web view
  // snapshot paints the page again without them).
  void screen_pixels(const Json& points, const std::string& save, const Responder& respond) {
    GdkWindow* gw = view ? gtk_widget_get_window(GTK_WIDGET(view)) : nullptr;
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

  // ---- protocol ----

  void on_scheme_request(WebKitURISchemeRequest* req) {
    SchemeRequest r = parse_scheme_uri(webkit_uri_scheme_request_get_uri(req));
    if (r.host == SchemeRequest::Host::App) {
      if (bench_blank) return finish_bytes(req, 200, "text/html", kBlankPage, policy);
      AppAnswer a = answer_app_request(*fe.ctx_.files, r.path, base);
      return finish_bytes(req, a.status, a.mime, std::move(a.bytes), a.policy);
    }
    if (r.host == SchemeRequest::Host::Asset) {
      AppAnswer a = answer_asset_request(fe.scope_, r.path);
      return finish_bytes(req, a.status, a.mime, std::move(a.bytes));
    }
    finish_status(req, 404, "not found");
  }
  std::string base;  // the policy before the per-answer completion

  // A fresh bridge for each document, numbered, before any of its own scripts.
  void install_scripts() {
    webkit_user_content_manager_remove_all_scripts(ucm);
    ++load;
    marked.clear();
    const std::string pattern = std::string(kAppOrigin) + "/*";
    const char* allow[] = {pattern.c_str(), nullptr};
    auto add = [&](const std::string& src) {
      WebKitUserScript* script = webkit_user_script_new(src.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
      webkit_user_content_manager_add_script(ucm, script);
      webkit_user_script_unref(script);
    };
    add(bridge_script(token, load));
    if (software_paint) add(kSoftwarePaintScript);
    if (bench) add(kBenchScript);
    if (env_is("OSTREL_BENCH_ANIMATIONS", "0")) add(kBenchStillScript);
    if (selftest) add(selftest_script());
  }

  // ---- the frameless window's edges and drag region ----

  gboolean on_motion(GdkEventMotion* ev) {
    GtkWidget* w = GTK_WIDGET(view);
    std::optional<GdkWindowEdge> edge;
    if (!gtk_window_is_maximized(GTK_WINDOW(win)))
      edge = edge_at(ev->x, ev->y, gtk_widget_get_allocated_width(w), gtk_widget_get_allocated_height(w));
    GdkWindow* gw = gtk_widget_get_window(w);
    if (edge) {
      GdkCursor* c = gdk_cursor_new_from_name(gtk_widget_get_display(w), cursor_name(*edge));
      gdk_window_set_cursor(gw, c);
      if (c) g_object_unref(c);
      edge_cursor = true;
      return TRUE;
    }
    if (edge_cursor) {
      gdk_window_set_cursor(gw, nullptr);
      edge_cursor = false;
    }
    return FALSE;
  }

  gboolean on_press(GdkEventButton* ev) {
    if (ev->button != GDK_BUTTON_PRIMARY || ev->type != GDK_BUTTON_PRESS) return FALSE;
    GtkWidget* w = GTK_WIDGET(view);
    if (!gtk_window_is_maximized(GTK_WINDOW(win))) {
      if (auto edge = edge_at(ev->x, ev->y, gtk_widget_get_allocated_width(w), gtk_widget_get_allocated_height(w))) {
        gtk_window_begin_resize_drag(GTK_WINDOW(win), *edge, static_cast<gint>(ev->button),
                                     static_cast<gint>(ev->x_root), static_cast<gint>(ev->y_root), ev->time);
        return TRUE;
      }
    }
    press = {true, ev->button, ev->x_root, ev->y_root, ev->time};
    return FALSE;
  }

  gboolean on_release(GdkEventButton* ev) {
    if (ev->button == GDK_BUTTON_PRIMARY) press.held = false;
    return FALSE;
  }

  // ---- files dropped on the window ----

  void send_drop(const char* phase, const std::vector<std::string>& paths) {
    if (app) app->emit("shell:drop", Json{{"phase", phase}, {"paths", paths}});
  }

  void ask_for_uris(GtkWidget* w, GdkDragContext* ctx, guint32 time) {
    gtk_drag_get_data(w, ctx, gdk_atom_intern_static_string("text/uri-list"), time);
  }

  gboolean on_drag_motion(GtkWidget* w, GdkDragContext* ctx, guint32 time) {
    if (drop.leave_idle) {  // left and came back before the leave went out
      g_source_remove(drop.leave_idle);
      drop.leave_idle = 0;
    }
    if (!drop.asked) {
      drop.asked = true;
      ask_for_uris(w, ctx, time);
    }
    gdk_drag_status(ctx, GDK_ACTION_COPY, time);
    return TRUE;
  }

  // GTK sends a leave just before each drop: acting on it at once would lose
  // the drop, so it goes out from an idle callback that a drop cancels.
  void on_drag_leave() {
    if (drop.leave_idle || drop.dropping) return;
    drop.leave_idle = g_idle_add(
        +[](gpointer self) -> gboolean {
          auto* b = static_cast<WebBridge*>(self);
          b->drop.leave_idle = 0;
          if (b->drop.entered) b->send_drop("leave", {});
          b->drop = Drop{};
          return G_SOURCE_REMOVE;
        },
        this);
  }

  gboolean on_drag_drop(GtkWidget* w, GdkDragContext* ctx, guint32 time) {
    if (drop.leave_idle) {
      g_source_remove(drop.leave_idle);
      drop.leave_idle = 0;
    }
    drop.dropping = true;
    drop.time = time;
    ask_for_uris(w, ctx, time);
    return TRUE;
  }

  void on_drag_data(GdkDragContext* ctx, GtkSelectionData* data, guint32 time) {
    auto paths = dropped_paths(data);
    if (drop.dropping) {
      gate->rules().note_drop(paths);
      send_drop("drop", paths);
      gtk_drag_finish(ctx, TRUE, FALSE, time);
      drop = Drop{};
      return;
    }
    if (!drop.entered) {
      drop.entered = true;
      send_drop("enter", paths);
    }
  }
};

// Without a GPU render node every frame of the page is composited in software
// (on Xvfb a frame of the play screen's 3D scene costs about 100 ms of CPU, two
// cores for its idle animations). As desktops do on software rendering, GTK's
// animations go off, which the page reads as reduced motion.
// OSTREL_SOFTWARE_ANIMATIONS=1 keeps them.
// WebKit would still paint layers through Skia's GPU back end on Mesa's software
// GL, where every drawing operation is a shader LLVM compiles on the spot: painting
// on the CPU and only compositing in GL starts seconds sooner and holds less memory.
// The page is told too (see kSoftwarePaintScript). Gives whether it is so.
static bool adapt_to_software_rendering() {
  if (platform::gpu_render_node_present()) return false;
  if (!platform::env("WEBKIT_SKIA_ENABLE_CPU_RENDERING")) platform::set_env("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1");
  if (env_is("OSTREL_SOFTWARE_ANIMATIONS", "1")) return true;
  g_object_set(gtk_settings_get_default(), "gtk-enable-animations", FALSE, nullptr);
  return true;
}

// The web view's process frees large buffers all the time (painted tiles,
// decoded pictures); glibc raises its mmap threshold after each such free, so
// later ones stay in the heap and its freed pages stay counted to the process
// (about 7 MiB on the idle play screen). The threshold is pinned at glibc's
// initial value for that process alone: the variable is set only while the view
// starts it, so neither this process nor a game started later inherits it (a
// page loaded again after a crash goes without it: the back end is busy by then,
// and the environment is no place to write to from under its threads).
class WebProcessMallocTunables {
 public:
  WebProcessMallocTunables() : old_(platform::env(kName)) {
    if (old_ && old_->find("glibc.malloc.mmap_threshold") != std::string::npos) return;  // the user's own choice
    platform::set_env(kName, (old_ && !old_->empty() ? *old_ + ":" : std::string()) + kPinned);
    set_ = true;
  }
  ~WebProcessMallocTunables() {
    if (!set_) return;
    if (old_) platform::set_env(kName, *old_);
    else platform::unset_env(kName);
  }
  WebProcessMallocTunables(const WebProcessMallocTunables&) = delete;
  WebProcessMallocTunables& operator=(const WebProcessMallocTunables&) = delete;

 private:
  static constexpr const char* kName = "GLIBC_TUNABLES";
  static constexpr const char* kPinned = "glibc.malloc.mmap_threshold=131072";
  std::optional<std::string> old_;
  bool set_ = false;
};

GtkFrontend::GtkFrontend(int& argc, char**& argv) : argc_(&argc), argv_(&argv) {}
GtkFrontend::~GtkFrontend() = default;

Status GtkFrontend::build(const Context& ctx) {
  // The program's name is the identifier: the window class, and the .desktop file's name.
  g_set_prgname(ctx.identifier.c_str());
  if (!gtk_init_check(argc_, argv_)) return fail("не удалось открыть окно: нет дисплея");
  const bool software = adapt_to_software_rendering();
  loop_.set_main_thread();
  ctx_ = ctx;
  if (!ctx_.files) return fail("нет файлов интерфейса");
  for (const auto& dir : ctx_.asset_scope) scope_.allow_directory(dir, true);
  bridge_ = std::make_unique<WebBridge>(*this);
  bridge_->software_paint = software;
  bridge_->base = base_policy("ostrel://asset");
  bridge_->policy = add_script_sources(bridge_->base, ctx_.files->script_hashes());
  return {};
}

void GtkFrontend::deliver(const std::string& event, const std::string& payload_json) {
  if (bridge_) bridge_->deliver(event, payload_json);
}

namespace {

WebKitWebContext* make_web_context(const Context& ctx, WebBridge* bridge) {
  // The page's storage lives under the application's identifier.
  std::string data_dir = std::string(g_get_user_data_dir()) + "/" + ctx.identifier;
  std::string cache_dir = std::string(g_get_user_cache_dir()) + "/" + ctx.identifier;
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
  // The page checks fetch pictures from the test's own HTTPS server, whose
  // authority only the back end is told of (OSTREL_CA_FILE).
  if (bridge->selftest && platform::env("OSTREL_CA_FILE"))
    webkit_website_data_manager_set_tls_errors_policy(data, WEBKIT_TLS_ERRORS_POLICY_IGNORE);
  WebKitWebContext* wctx = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  webkit_web_context_register_uri_scheme(
      wctx, kScheme,
      [](WebKitURISchemeRequest* req, gpointer self) { static_cast<WebBridge*>(self)->on_scheme_request(req); },
      bridge, nullptr);
  WebKitSecurityManager* sec = webkit_web_context_get_security_manager(wctx);
  webkit_security_manager_register_uri_scheme_as_secure(sec, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(sec, kScheme);
  // Nothing the page links to is ever saved.
  g_signal_connect(wctx, "download-started",
                   G_CALLBACK(+[](WebKitWebContext*, WebKitDownload* d, gpointer) { webkit_download_cancel(d); }), nullptr);
  return wctx;
}

WebKitUserContentManager* make_content_manager(WebBridge* bridge) {
  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  g_signal_connect(ucm, "script-message-received::ostrel",
                   G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* res, gpointer self) {
                     static_cast<WebBridge*>(self)->on_message(webkit_javascript_result_get_js_value(res));
                   }),
                   bridge);
  webkit_user_content_manager_register_script_message_handler(ucm, "ostrel");
  return ucm;
}

void paint_background(GtkWidget* win, WebKitWebView* view) {
  // The page's own colour, shown until it has painted: no white flash.
  GdkRGBA bg{0x07 / 255.0, 0x09 / 255.0, 0x0C / 255.0, 1.0};
  webkit_web_view_set_background_color(view, &bg);
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, "window { background-color: #07090C; }", -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(win), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
}

// The window's icon: every size of the embedded cube, for the window manager to pick from.
void set_icons(GtkWindow* w, const UiFiles* icons) {
  GList* list = nullptr;
  for (int size : {16, 24, 32, 48, 64, 256}) {
    auto bytes = icons ? icons->read("/cube-" + std::to_string(size) + ".png") : std::nullopt;
    if (!bytes) continue;
    GInputStream* in = g_memory_input_stream_new_from_data(g_memdup2(bytes->data(), bytes->size()),
                                                           static_cast<gssize>(bytes->size()), g_free);
    if (GdkPixbuf* pb = gdk_pixbuf_new_from_stream(in, nullptr, nullptr)) list = g_list_append(list, pb);
    g_object_unref(in);
  }
  if (list) gtk_window_set_icon_list(w, list);  // an unusable icon leaves the default one
  g_list_free_full(list, g_object_unref);
}

void connect_view(WebKitWebView* view, WebBridge* b) {
  // A crashed page would leave the player a dead window: it is loaded again, but
  // not forever when it dies every time it starts.
  g_signal_connect(view, "web-process-terminated",
                   G_CALLBACK(+[](WebKitWebView* v, WebKitWebProcessTerminationReason reason, gpointer self) {
                     diag(reason == WEBKIT_WEB_PROCESS_CRASHED ? "web view process crashed" : "web view process ended");
                     if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
                     if (!static_cast<WebBridge*>(self)->restarts.allow(platform::ms_since_start())) {
                       diag("the page keeps crashing; it is not loaded again");
                       return;
                     }
                     webkit_web_view_reload(v);
                   }),
                   b);
  // The window shows the interface only; outside addresses go through open_link.
  g_signal_connect(view, "decide-policy",
                   G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* d, WebKitPolicyDecisionType type, gpointer) -> gboolean {
                     if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
                     WebKitNavigationAction* action =
                         webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(d));
                     const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
                     if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_app_uri(uri ? uri : "")) return FALSE;
                     webkit_policy_decision_ignore(d);
                     return TRUE;
                   }),
                   nullptr);
  // No second window, ever.
  g_signal_connect(view, "create",
                   G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*, gpointer) -> GtkWidget* { return nullptr; }),
                   nullptr);
  // The menu only where it helps: over editable or selected text.
  g_signal_connect(view, "context-menu",
                   G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult* hit, gpointer) -> gboolean {
                     return !(webkit_hit_test_result_context_is_editable(hit) ||
                              webkit_hit_test_result_context_is_selection(hit));
                   }),
                   nullptr);
  g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent ev, gpointer self) {
                     if (ev == WEBKIT_LOAD_STARTED) static_cast<WebBridge*>(self)->install_scripts();
                   }),
                   b);

  // Connected before WebKit's own handlers (which are class handlers) run.
  gtk_widget_add_events(GTK_WIDGET(view), GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK);
  g_signal_connect(view, "motion-notify-event", G_CALLBACK(+[](GtkWidget*, GdkEventMotion* ev, gpointer self) -> gboolean {
                     return static_cast<WebBridge*>(self)->on_motion(ev);
                   }),
                   b);
  g_signal_connect(view, "button-press-event", G_CALLBACK(+[](GtkWidget*, GdkEventButton* ev, gpointer self) -> gboolean {
                     return static_cast<WebBridge*>(self)->on_press(ev);
                   }),
                   b);
  g_signal_connect(view, "button-release-event",
                   G_CALLBACK(+[](GtkWidget*, GdkEventButton* ev, gpointer self) -> gboolean {
                     return static_cast<WebBridge*>(self)->on_release(ev);
                   }),
                   b);

  // Drops: the page never navigates to a dropped file; it gets shell:drop.
  g_signal_connect(view, "drag-motion",
                   G_CALLBACK(+[](GtkWidget* w, GdkDragContext* ctx, gint, gint, guint time, gpointer self) -> gboolean {
                     return static_cast<WebBridge*>(self)->on_drag_motion(w, ctx, time);
                   }),
                   b);
  g_signal_connect(view, "drag-leave", G_CALLBACK(+[](GtkWidget* w, GdkDragContext*, guint, gpointer self) {
                     static_cast<WebBridge*>(self)->on_drag_leave();
                     g_signal_stop_emission_by_name(w, "drag-leave");
                   }),
                   b);
  g_signal_connect(view, "drag-drop",
                   G_CALLBACK(+[](GtkWidget* w, GdkDragContext* ctx, gint, gint, guint time, gpointer self) -> gboolean {
                     return static_cast<WebBridge*>(self)->on_drag_drop(w, ctx, time);
                   }),
                   b);
  g_signal_connect(view, "drag-data-received",
                   G_CALLBACK(+[](GtkWidget* w, GdkDragContext* ctx, gint, gint, GtkSelectionData* data, guint, guint time,
                                  gpointer self) {
                     static_cast<WebBridge*>(self)->on_drag_data(ctx, data, time);
                     g_signal_stop_emission_by_name(w, "drag-data-received");
                   }),
                   b);
}

}  // namespace

int GtkFrontend::run(App& app, const std::function<void()>& setup) {
  bridge_->app = &app;
  WebKitWebContext* wctx = make_web_context(ctx_, bridge_.get());

  for (const auto& cfg : ctx_.windows) {
    GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* w = GTK_WINDOW(win);
    gtk_window_set_title(w, cfg.title.c_str());
    gtk_window_set_default_size(w, cfg.width, cfg.height);
    GdkGeometry geo{};
    geo.min_width = cfg.min_width;
    geo.min_height = cfg.min_height;
    gtk_window_set_geometry_hints(w, nullptr, &geo, GDK_HINT_MIN_SIZE);
    if (cfg.centered) gtk_window_set_position(w, GTK_WIN_POS_CENTER);
    gtk_window_set_decorated(w, cfg.decorations ? TRUE : FALSE);
    gtk_window_set_focus_on_map(w, FALSE);
    set_icons(w, ctx_.icons.get());
    ++bridge_->open_windows;
    g_signal_connect(win, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                       if (--static_cast<WebBridge*>(self)->open_windows == 0) gtk_main_quit();
                     }),
                     bridge_.get());

    if (cfg.label == "main") {
      bridge_->ucm = make_content_manager(bridge_.get());
      // The policy holds for every document of the view, besides each answer's header.
      // The view shows only the interface, whose sounds answer hovers and outcomes
      // that come long after a click: under the default policy they would be refused.
      WebKitWebsitePolicies* policies = webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
      auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", wctx, "user-content-manager",
                                                bridge_->ucm, "default-content-security-policy",
                                                bridge_->policy.c_str(), "website-policies", policies, nullptr));
      g_object_unref(policies);
      WebKitSettings* settings = webkit_web_view_get_settings(view);
      bool devtools = false;
#ifdef OSTREL_SERVE_UI
      devtools = env_is("OSTREL_DEVTOOLS", "1");
#endif
      webkit_settings_set_enable_developer_extras(settings, devtools);
      webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
      bridge_->win = win;
      bridge_->view = view;
      connect_view(view, bridge_.get());
      paint_background(win, view);
      gtk_container_add(GTK_CONTAINER(win), GTK_WIDGET(view));
      main_window_.attach(win);
      {
        // The first load starts the web process, before any command runs.
        WebProcessMallocTunables tunables;
        webkit_web_view_load_uri(view, (std::string(kAppOrigin) + "/index.html").c_str());
      }
    }
    gtk_widget_show_all(win);
  }
  g_object_unref(wctx);

  setup();
  if (bridge_->open_windows > 0) gtk_main();
  main_window_.attach(nullptr);
  bridge_->view = nullptr;
  bridge_->win = nullptr;
  if (bridge_->ucm) g_object_unref(bridge_->ucm);
  bridge_->ucm = nullptr;
  return bridge_->exit_code;
}

}  // namespace ostrel::shell
