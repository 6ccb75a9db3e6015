// The command line onto the same dispatcher: `ostrel invoke NAME [JSON]`. One
// JSON answer on standard output, events as JSON lines on standard error.
#pragma once
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>

#include "core/startup.h"

namespace ostrel::shell {

// A main loop for a thread that has no window: runs posted work in order.
class QueueLoop : public MainLoop {
 public:
  void post(std::function<void()> fn) override;
  // Runs posted work until done() holds after a piece of work.
  void run_until(const std::function<bool()>& done);

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> q_;
};

class CliFrontend : public Frontend, EventSink, AssetScope {
 public:
  CliFrontend(std::string command, std::string args_json);
  Status build(const Context& ctx) override { return {}; }
  MainLoop& loop() override { return loop_; }
  EventSink& events() override { return *this; }
  Window* window() override { return nullptr; }
  AssetScope& scope() override { return *this; }
  void set_invoke_handler(InvokeHandler handler, FindCommand) override { handler_ = std::move(handler); }
  int run(App& app, const std::function<void()>& setup) override;

  void deliver(const std::string& event, const std::string& payload_json) override;
  bool allow_directory(const std::filesystem::path&, bool) override { return true; }

 private:
  std::string command_, args_json_;
  QueueLoop loop_;
  InvokeHandler handler_;
};

}  // namespace ostrel::shell
