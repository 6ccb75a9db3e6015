// The web view and its page: the bridge's messages both ways, what the shell
// does for the page (window operations, dialogs, marks), the page's scripts,
// the ostrel:// answers, and the page's life (crashes, the stopped page).
#pragma once
#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <vector>

#include "shell/file_drop.h"
#include "shell/frameless_edges.h"
#include "shell/gtk_frontend.h"
#include "shell/page_gate.h"
#include "shell/test_hooks.h"

namespace ostrel::shell {

// Reloads of a crashed page: at most three in any minute.
class RestartBudget {
 public:
  static constexpr double kWindowMs = 60000;
  static constexpr size_t kMax = 3;
  explicit RestartBudget(double window_ms = kWindowMs) : window_ms_(window_ms) {}
  bool allow(double now_ms);

 private:
  double window_ms_;
  std::vector<double> recent_;
};

class WebBridge : public ShellHost, private HookedWindow {
 public:
  struct Parts {
    GtkLoop* loop = nullptr;
    const InvokeHandler* handler = nullptr;  // read at each call: it may be set after the bridge
    const FindCommand* find = nullptr;       // likewise
    const UiFiles* files = nullptr;
    FolderScope* scope = nullptr;
    std::string base_policy;  // the page's policy before the per-answer completion
    std::string policy;       // with the scripts' hashes: for every document of the view
    bool software_paint = false;
  };
  explicit WebBridge(Parts parts);
  ~WebBridge() override;
  WebBridge(const WebBridge&) = delete;
  WebBridge& operator=(const WebBridge&) = delete;

  void set_app(App* app) { app_ = app; }
  const std::string& policy() const { return parts_.policy; }
  bool trust_any_certificate() const { return hooks_ && hooks_->trust_any_certificate(); }
  int exit_code() const { return exit_code_; }

  // The content manager the view must be made with (its messages come here).
  WebKitUserContentManager* content_manager();
  // The view of the main window, made with content_manager(); main thread.
  void attach(GtkWindow* window, WebKitWebView* view);
  void detach();

  void deliver(const std::string& event, const std::string& payload_json);
  // A page that has stopped answering: its web process is ended, and the page
  // goes the way of a crashed one (loaded again, or the stopped page).
  void end_hung_page();
  void on_scheme_request(WebKitURISchemeRequest* req);

  // ShellHost
  bool window_op(const std::string& op) override;
  void open_dialog(const DialogRequest& req, std::function<void(std::optional<std::string>)> done) override;
  void mark(const std::string& name) override;
  void release_cached() override;

 private:
  // HookedWindow
  App* app() const override { return app_; }
  GtkWindow* window() const override { return window_; }
  GtkWidget* view() const override { return view_ ? GTK_WIDGET(view_) : nullptr; }
  void quit(int exit_code) override;

  bool from_our_page() const;
  void call_page(const char* body, GVariant* args);
  void send_answer(uint64_t for_load, uint64_t id, bool ok, const Answer& a);
  void on_message(JSCValue* value);
  void install_scripts();
  void on_page_ended(WebKitWebProcessTerminationReason reason);
  void show_stopped_page();
  void load_again();
  void connect_view();

  Parts parts_;
  App* app_ = nullptr;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WebKitUserContentManager* ucm_ = nullptr;
  std::string token_;
  uint64_t load_ = 0;  // the number of the document now in the view
  int exit_code_ = 0;
  std::unique_ptr<PageGate> gate_;
  std::unique_ptr<TestHooks> hooks_;
  FramelessEdges edges_;
  FileDrop drop_;
  RestartBudget restarts_;
  bool ending_hung_ = false;  // the next end of the web process is the shell's own, for a hung page
  GtkWidget* stopped_page_ = nullptr;  // shown in place of the view, which it holds a reference to
};

}  // namespace ostrel::shell
