#include "shell/gtk_frontend.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

#include "platform/platform.h"
#include "shell/app_protocol.h"
#include "shell/csp.h"
#include "shell/render_environment.h"
#include "shell/web_bridge.h"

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

// ---- a page that stops answering ----

// WebKit marks the web process unresponsive when it leaves an input event or a
// load unanswered for a few seconds. A page stuck like that takes no click, key
// or resize, and nothing else would ever end it: when it is still unresponsive
// after a grace of its own, the web process is ended, and the crash path loads
// the page again.
class HangWatch {
 public:
  static constexpr unsigned kGraceMs = 3000;

  HangWatch(WebKitWebView* view, std::function<void()> on_hung)
      : view_(WEBKIT_WEB_VIEW(g_object_ref(view))), on_hung_(std::move(on_hung)) {
    handler_ = g_signal_connect(view_, "notify::is-web-process-responsive",
                                G_CALLBACK(+[](GObject*, GParamSpec*, gpointer self) { static_cast<HangWatch*>(self)->changed(); }),
                                this);
  }
  ~HangWatch() {
    if (timer_) g_source_remove(timer_);
    g_signal_handler_disconnect(view_, handler_);
    g_object_unref(view_);
  }
  HangWatch(const HangWatch&) = delete;
  HangWatch& operator=(const HangWatch&) = delete;

 private:
  void changed() {
    if (webkit_web_view_get_is_web_process_responsive(view_)) {
      if (timer_) g_source_remove(timer_);
      timer_ = 0;
      return;
    }
    if (timer_) return;
    timer_ = g_timeout_add(kGraceMs, +[](gpointer self) -> gboolean {
      auto* w = static_cast<HangWatch*>(self);
      w->timer_ = 0;
      if (!webkit_web_view_get_is_web_process_responsive(w->view_)) w->on_hung_();
      return G_SOURCE_REMOVE;
    }, this);
  }

  WebKitWebView* view_;
  std::function<void()> on_hung_;
  gulong handler_ = 0;
  guint timer_ = 0;
};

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

GtkFrontend::GtkFrontend(int& argc, char**& argv) : argc_(&argc), argv_(&argv) {}
GtkFrontend::~GtkFrontend() = default;

Status GtkFrontend::build(const Context& ctx) {
  // The program's name is the identifier: the window class, and the .desktop file's name.
  g_set_prgname(ctx.identifier.c_str());
  if (!gtk_init_check(argc_, argv_)) return fail("не удалось открыть окно: нет дисплея");
  const bool software = adapt_to_software_rendering();
  prefer_dark_look();
  loop_.set_main_thread();
  ctx_ = ctx;
  if (!ctx_.files) return fail("нет файлов интерфейса");
  for (const auto& dir : ctx_.asset_scope) scope_.allow_directory(dir, true);
  WebBridge::Parts parts;
  parts.loop = &loop_;
  parts.handler = &handler_;
  parts.find = &find_;
  parts.files = ctx_.files.get();
  parts.scope = &scope_;
  parts.base_policy = base_policy("ostrel://asset");
  parts.policy = add_script_sources(parts.base_policy, ctx_.files->script_hashes());
  parts.software_paint = software;
  bridge_ = std::make_unique<WebBridge>(std::move(parts));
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
  if (bridge->trust_any_certificate())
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

WebKitWebView* make_view(WebKitWebContext* wctx, WebBridge& bridge) {
  // The policy holds for every document of the view, besides each answer's header.
  // The view shows only the interface, whose sounds answer hovers and outcomes
  // that come long after a click: under the default policy they would be refused.
  WebKitWebsitePolicies* policies = webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", wctx, "user-content-manager",
                                            bridge.content_manager(), "default-content-security-policy",
                                            bridge.policy().c_str(), "website-policies", policies, nullptr));
  g_object_unref(policies);
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  bool devtools = false;
#ifdef OSTREL_SERVE_UI
  auto v = platform::env("OSTREL_DEVTOOLS");
  devtools = v && *v == "1";
#endif
  webkit_settings_set_enable_developer_extras(settings, devtools);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  return view;
}

}  // namespace

int GtkFrontend::run(App& app, const std::function<void()>& setup) {
  bridge_->set_app(&app);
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
    ++open_windows_;
    g_signal_connect(win, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                       if (--*static_cast<int*>(self) == 0) gtk_main_quit();
                     }),
                     &open_windows_);

    if (cfg.label == "main") {
      WebKitWebView* view = make_view(wctx, *bridge_);
      bridge_->attach(w, view);
      paint_background(win, view);
      hang_watch_ = std::make_unique<HangWatch>(view, [this] { bridge_->end_hung_page(); });
      gtk_container_add(GTK_CONTAINER(win), GTK_WIDGET(view));
      main_window_.attach(win);
      // The first load starts the web process, before any command runs.
      webkit_web_view_load_uri(view, (std::string(kAppOrigin) + "/index.html").c_str());
    }
    gtk_widget_show_all(win);
  }
  g_object_unref(wctx);

  setup();
  if (open_windows_ > 0) gtk_main();
  main_window_.attach(nullptr);
  hang_watch_.reset();
  bridge_->detach();
  return bridge_->exit_code();
}

}  // namespace ostrel::shell
