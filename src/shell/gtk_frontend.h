// The launcher's window: GTK 3 with a WebKitGTK web view that loads the
// embedded interface through ostrel://app and reaches the dispatcher through
// window.__OSTREL__ (invoke / listen), past the page gate. The window has no
// frame: its edges are hit-tested on the view, the page's drag region moves
// it, and files dropped on it reach the page as shell:drop events.
#pragma once
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "core/startup.h"
#include "shell/folder_scope.h"

namespace ostrel::shell {

// Work posted from any thread runs on the GTK main context, in posting order.
class GtkLoop : public MainLoop {
 public:
  void post(std::function<void()> fn) override;
  bool on_main_thread() const { return std::this_thread::get_id() == main_; }
  void set_main_thread() { main_ = std::this_thread::get_id(); }
  // Runs fn now on the main thread, else posts it there.
  void run_on_main(std::function<void()> fn);

 private:
  static int drain(void* self);
  std::mutex mu_;
  std::deque<std::function<void()>> q_;
  bool scheduled_ = false;
  std::thread::id main_ = std::this_thread::get_id();
};

// The window "main". Usable before the GTK window exists: operations are then
// skipped; from other threads they are handed to the main thread.
class MainWindow : public Window {
 public:
  explicit MainWindow(GtkLoop& loop) : loop_(loop) {}
  void minimize() override;
  void unminimize() override;
  void show() override;
  void hide() override;
  void focus() override;
  void attach(void* gtk_window) { win_ = gtk_window; }  // main thread only

 private:
  void on_window(void (*op)(void*));
  GtkLoop& loop_;
  void* win_ = nullptr;  // GtkWindow*
};

class WebBridge;
class HangWatch;

class GtkFrontend : public Frontend, EventSink {
 public:
  GtkFrontend(int& argc, char**& argv);
  ~GtkFrontend() override;
  Status build(const Context& ctx) override;
  MainLoop& loop() override { return loop_; }
  EventSink& events() override { return *this; }
  Window* window() override { return &main_window_; }
  AssetScope& scope() override { return scope_; }
  void set_invoke_handler(InvokeHandler handler, FindCommand find) override {
    handler_ = std::move(handler);
    find_ = std::move(find);
  }
  int run(App& app, const std::function<void()>& setup) override;

  void deliver(const std::string& event, const std::string& payload_json) override;

 private:
  int* argc_;
  char*** argv_;
  Context ctx_;
  GtkLoop loop_;
  MainWindow main_window_{loop_};
  FolderScope scope_;
  InvokeHandler handler_;
  FindCommand find_;
  int open_windows_ = 0;
  std::unique_ptr<WebBridge> bridge_;
  std::unique_ptr<HangWatch> hang_watch_;
};

}  // namespace ostrel::shell
