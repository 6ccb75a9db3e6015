// An App for in-process tests: posted work runs inline in order, events are
// recorded, and a fake window counts its operations.
#pragma once
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/app.h"
#include "core/json.h"

namespace ostrel::test {

struct RecordedEvent {
  std::string name;
  Json payload;
  std::string raw;  // the payload text as sent, keys in their order
};

class FakeWindow : public Window {
 public:
  void minimize() override { record("minimize"); }
  void unminimize() override { record("unminimize"); }
  void show() override { record("show"); }
  void hide() override { record("hide"); }
  void focus() override { record("focus"); }
  std::vector<std::string> calls() const;

 private:
  void record(const char* op);
  mutable std::mutex mu_;
  std::vector<std::string> calls_;
};

class TestApp : MainLoop, EventSink, AssetScope {
 public:
  explicit TestApp(bool with_window = false);
  ~TestApp() override;
  App& app() { return *app_; }
  FakeWindow& window() { return window_; }

  std::vector<RecordedEvent> events() const;
  std::vector<RecordedEvent> events(const std::string& name) const;
  // Waits until an event of that name arrived; false after the time limit.
  bool wait_for(const std::string& name, std::chrono::milliseconds limit = std::chrono::seconds(120));

 private:
  void post(std::function<void()> fn) override;
  void deliver(const std::string& event, const std::string& payload_json) override;
  bool allow_directory(const std::filesystem::path&, bool) override { return true; }

  mutable std::mutex mu_;
  std::mutex loop_mu_;
  std::condition_variable cv_;
  std::vector<RecordedEvent> events_;
  FakeWindow window_;
  std::unique_ptr<App> app_;
};

}  // namespace ostrel::test
