/*
 * Builds an App whose loop, event sink and asset scope are the TestApp itself, so work runs on the
 * posting thread and events land in a list to read or wait on.
 */
#include "support/test_app.h"

namespace ostrel::test {

std::vector<std::string> FakeWindow::calls() const {
  std::lock_guard lk(mu_);
  return calls_;
}

void FakeWindow::record(const char* op) {
  std::lock_guard lk(mu_);
  calls_.emplace_back(op);
}

TestApp::TestApp(bool with_window) {
  App::Parts parts;
  parts.loop = this;
  parts.events = this;
  parts.window = with_window ? &window_ : nullptr;
  parts.scope = this;
  parts.version = "0.2.0";
  app_ = std::make_unique<App>(std::move(parts));
}

// app_ is the last member and goes first, while the window it points to still exists.
TestApp::~TestApp() = default;

// One posted piece of work at a time, in the order posted, like the main loop.
void TestApp::post(std::function<void()> fn) {
  // Separate from mu_, because fn may deliver events, and that locks mu_.
  std::lock_guard lk(loop_mu_);
  fn();
}

void TestApp::deliver(const std::string& event, const std::string& payload_json) {
  {
    std::lock_guard lk(mu_);
    events_.push_back({event, Json::parse(payload_json, nullptr, false), payload_json});
  }
  cv_.notify_all();
}

std::vector<RecordedEvent> TestApp::events() const {
  std::lock_guard lk(mu_);
  return events_;
}

std::vector<RecordedEvent> TestApp::events(const std::string& name) const {
  std::vector<RecordedEvent> out;
  for (auto& e : events())
    if (e.name == name) out.push_back(e);
  return out;
}

bool TestApp::wait_for(const std::string& name, std::chrono::milliseconds limit) {
  std::unique_lock lk(mu_);
  // The whole list is searched, so an event delivered before the call counts at once.
  return cv_.wait_for(lk, limit, [&] {
    for (auto& e : events_)
      if (e.name == name) return true;
    return false;
  });
}

}  // namespace ostrel::test
