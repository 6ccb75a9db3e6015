#include "shell/gtk_frontend.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <random>

#include "core/digest.h"
#include "core/fs_util.h"
#include "core/log.h"
#include "core/text.h"
#include "shell/app_protocol.h"
#include "shell/bridge_script.h"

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

std::string random_hex(size_t bytes) {
  std::random_device rd;
  std::string raw;
  for (size_t i = 0; i < bytes; ++i) raw.push_back(static_cast<char>(rd() & 0xff));
  return to_hex(reinterpret_cast<const uint8_t*>(raw.data()), raw.size());
}

bool is_app_uri(std::string_view uri) {
  const std::string prefix = std::string(kAppOrigin) + "/";
  return uri.substr(0, prefix.size()) == prefix;
}

bool selftest_requested() {
  const char* v = std::getenv("OSTREL_SHELL_SELFTEST");
  return v && std::string(v) == "1";
}

void finish_bytes(WebKitURISchemeRequest* req, int status, const std::string& mime, std::string bytes) {
  auto* held = new std::string(std::move(bytes));
  GBytes* gb = g_bytes_new_with_free_func(held->data(), held->size(),
                                          [](gpointer p) { delete static_cast<std::string*>(p); }, held);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(gb);
  WebKitURISchemeResponse* resp = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(gb)));
  webkit_uri_scheme_response_set_status(resp, static_cast<guint>(status), nullptr);
  webkit_uri_scheme_response_set_content_type(resp, mime.c_str());
  webkit_uri_scheme_request_finish_with_response(req, resp);
  g_object_unref(resp);
  g_object_unref(stream);
  g_bytes_unref(gb);
}

void finish_status(WebKitURISchemeRequest* req, int status, const std::string& text) {
  finish_bytes(req, status, "text/plain; charset=utf-8", text);
}

}  // namespace

struct WebBridge {
  GtkFrontend& fe;
  App* app = nullptr;
  WebKitWebView* view = nullptr;
  std::string token = random_hex(16);
  int exit_code = 0;
  int open_windows = 0;

  // Proves the whole road once: an invoke answered, then an event delivered, then
  // an invoke carrying what the event said. Inert unless OSTREL_SHELL_SELFTEST=1.
  struct SelfTest {
    bool on = false;
    int phase = 0;  // 0 first answer awaited, 1 event sent, 2 done
    std::string first;
    Json event;
  } selftest;

  explicit WebBridge(GtkFrontend& f) : fe(f) { selftest.on = selftest_requested(); }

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
  void send_answer(uint64_t id, bool ok, const Answer& a) {
    Json head = {{"id", id}, {"ok", ok}, {"bytes", a.bytes.has_value()}};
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
    const Json& id_v = msg.value("id", Json());
    const Json& cmd_v = msg.value("cmd", Json());
    const Json& args_v = msg.value("args", Json());
    if (!id_v.is_number_unsigned() || !cmd_v.is_string() || !args_v.is_string()) return;
    uint64_t id = id_v.get<uint64_t>();
    std::string cmd = cmd_v.get<std::string>();

    auto parsed = parse_invoke_args(args_v.get<std::string>());
    auto answered = std::make_shared<bool>(false);
    std::function<void(bool, const Answer&)> watch;
    if (selftest.on && parsed) watch = selftest_watch(cmd, parsed.value().value);
    Responder respond = [this, id, answered, watch](bool ok, Answer a) {
      fe.loop_.run_on_main([this, id, answered, watch, ok, a = std::move(a)] {
        if (*answered) return;  // one answer per call
        *answered = true;
        send_answer(id, ok, a);
        if (watch) watch(ok, a);
      });
    };
    if (!parsed) {
      respond(false, Answer::of(Json("invalid JSON arguments: " + parsed.error())));
      return;
    }
    if (!fe.handler_ || !fe.handler_(cmd, std::move(parsed).value(), respond))
      respond(false, Answer::of(Json(Dispatcher::not_found_text(cmd))));
  }

  std::function<void(bool, const Answer&)> selftest_watch(const std::string& cmd, const Json& args) {
    if (selftest.phase == 0) {
      return [this](bool ok, const Answer& a) {
        if (selftest.phase != 0) return;
        if (!ok) return selftest_end(false, a.json);
        selftest.first = a.json;
        selftest.phase = 1;
        selftest.event = Json{{"nonce", "ostrel-selftest-" + random_hex(8)}};
        if (app) app->emit("shell-selftest", selftest.event);
      };
    }
    if (selftest.phase == 1 && cmd == "check_game_dir") {
      // The page joins the first answer's path and the event's nonce: both arrived.
      Json first = Json::parse(selftest.first, nullptr, false);
      std::string expected = (first.is_object() ? first.value("path", std::string()) : std::string()) + "/" +
                             selftest.event["nonce"].get<std::string>();
      bool echoed = args.is_object() && args.value("path", Json()) == Json(expected);
      return [this, echoed](bool ok, const Answer& a) {
        if (selftest.phase != 1) return;
        selftest_end(ok && echoed, a.json);
      };
    }
    return {};
  }

  void selftest_end(bool ok, const std::string& last_json) {
    selftest.phase = 2;
    Json first = Json::parse(selftest.first, nullptr, false);
    Json last = Json::parse(last_json, nullptr, false);
    OrderedJson report;
    report["selftest"] = ok ? "ok" : "failed";
    report["first"] = first;
    report["event"] = selftest.event;
    report["second"] = last;
    std::string line = dump_compact(report) + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
    exit_code = ok ? 0 : 1;
    gtk_main_quit();
  }

  void on_scheme_request(WebKitURISchemeRequest* req) {
    SchemeRequest r = parse_scheme_uri(webkit_uri_scheme_request_get_uri(req));
    if (r.host == SchemeRequest::Host::App) {
      auto served = serve_app_file(fe.ctx_.files, r.path);
      if (!served) return finish_status(req, 404, "not found: " + utf8_lossy(percent_decode(r.path)));
      return finish_bytes(req, 200, served->mime, std::move(served->bytes));
    }
    if (r.host == SchemeRequest::Host::Asset) {
      auto path = asset_request_path(r.path);
      auto real = path ? fe.scope_.resolve(*path) : std::nullopt;
      if (!real) return finish_status(req, 403, "forbidden");
      auto bytes = read_file(*real);
      if (!bytes) return finish_status(req, 404, "not found");
      return finish_bytes(req, 200, mime_for_path(real->string()), std::move(bytes).value());
    }
    finish_status(req, 404, "not found");
  }
};

GtkFrontend::GtkFrontend(int& argc, char**& argv) : argc_(&argc), argv_(&argv) {}
GtkFrontend::~GtkFrontend() = default;

Status GtkFrontend::build(const Context& ctx) {
  if (!gtk_init_check(argc_, argv_)) return fail("не удалось открыть окно: нет дисплея");
  loop_.set_main_thread();
  ctx_ = ctx;
  for (const auto& dir : ctx_.asset_scope) scope_.allow_directory(dir, true);
  bridge_ = std::make_unique<WebBridge>(*this);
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
  WebKitWebContext* wctx = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  webkit_web_context_register_uri_scheme(
      wctx, kScheme,
      [](WebKitURISchemeRequest* req, gpointer self) { static_cast<WebBridge*>(self)->on_scheme_request(req); },
      bridge, nullptr);
  WebKitSecurityManager* sec = webkit_web_context_get_security_manager(wctx);
  webkit_security_manager_register_uri_scheme_as_secure(sec, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(sec, kScheme);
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
  std::string src = bridge_script(bridge->token);
  const std::string pattern = std::string(kAppOrigin) + "/*";
  const char* allow[] = {pattern.c_str(), nullptr};
  WebKitUserScript* script = webkit_user_script_new(src.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(ucm, script);
  webkit_user_script_unref(script);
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
    ++bridge_->open_windows;
    g_signal_connect(win, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                       if (--static_cast<WebBridge*>(self)->open_windows == 0) gtk_main_quit();
                     }),
                     bridge_.get());

    if (cfg.label == "main") {
      WebKitUserContentManager* ucm = make_content_manager(bridge_.get());
      auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", wctx, "user-content-manager", ucm,
                                                nullptr));
      g_object_unref(ucm);
      g_signal_connect(view, "web-process-terminated",
                       G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer) {
                         diag(reason == WEBKIT_WEB_PROCESS_CRASHED ? "web view process crashed"
                                                                   : "web view process ended");
                       }),
                       nullptr);
      // The window shows the interface only; outside addresses go through open_link.
      g_signal_connect(view, "decide-policy",
                       G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* d, WebKitPolicyDecisionType type, gpointer) -> gboolean {
                         if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
                         WebKitNavigationAction* action =
                             webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(d));
                         const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
                         if (is_app_uri(uri ? uri : "")) return FALSE;
                         webkit_policy_decision_ignore(d);
                         return TRUE;
                       }),
                       nullptr);
      paint_background(win, view);
      gtk_container_add(GTK_CONTAINER(win), GTK_WIDGET(view));
      bridge_->view = view;
      main_window_.attach(win);
      std::string start = std::string(kAppOrigin) + "/index.html";
      if (bridge_->selftest.on) start += "?selftest=1";
      webkit_web_view_load_uri(view, start.c_str());
    }
    gtk_widget_show_all(win);
  }
  g_object_unref(wctx);

  setup();
  if (bridge_->open_windows > 0) gtk_main();
  main_window_.attach(nullptr);
  bridge_->view = nullptr;
  return bridge_->exit_code;
}

}  // namespace ostrel::shell
