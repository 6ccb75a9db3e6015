// The application handle every command receives: events to the interface, the
// managed states, the task runtime, the window and the asset scope.
#pragma once
#include <atomic>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <typeindex>
#include <unordered_map>

#include "core/json.h"
#include "core/result.h"
#include "core/thread_pool.h"

namespace ostrel {

// The thread that owns the window; answers and events are handed to it in the
// order they were produced.
class MainLoop {
 public:
  virtual ~MainLoop() = default;
  virtual void post(std::function<void()> fn) = 0;
};

// Receives events on the main thread.
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void deliver(const std::string& event, const std::string& payload_json) = 0;
};

// The window "main"; each operation may fail without consequence.
class Window {
 public:
  virtual ~Window() = default;
  virtual void minimize() = 0;
  virtual void unminimize() = 0;
  virtual void show() = 0;
  virtual void hide() = 0;
  virtual void focus() = 0;
};

// Local folders the interface may load files from.
class AssetScope {
 public:
  virtual ~AssetScope() = default;
  virtual bool allow_directory(const std::filesystem::path& dir, bool recursive) = 0;
};

// Worker threads for tasks and a separate pool for blocking work.
class TaskRuntime {
 public:
  TaskRuntime();
  void spawn(std::function<void()> task);
  // Runs `job` on the blocking pool and waits for it; a job that throws is
  // answered with the description of that failure.
  template <class T>
  Result<T> run_blocking(std::function<Result<T>()> job);

  ThreadPool& blocking_pool() { return blocking_; }

 private:
  ThreadPool workers_;
  ThreadPool blocking_;
};

std::string describe_panic(std::exception_ptr e);

template <class T>
Result<T> TaskRuntime::run_blocking(std::function<Result<T>()> job) {
  auto promise = std::make_shared<std::promise<Result<T>>>();
  auto fut = promise->get_future();
  blocking_.submit([promise, job = std::move(job)]() mutable {
    try {
      promise->set_value(job());
    } catch (...) {
      promise->set_value(fail(describe_panic(std::current_exception())));
    }
  });
  return fut.get();
}

// Keeps the headless program alive while background work (a running game) goes on.
class KeepAlive {
 public:
  KeepAlive() = default;
  explicit KeepAlive(std::shared_ptr<std::atomic<int>> c) : c_(std::move(c)) { ++*c_; }
  KeepAlive(KeepAlive&& o) noexcept : c_(std::move(o.c_)) {}
  KeepAlive& operator=(KeepAlive&& o) noexcept { release(); c_ = std::move(o.c_); return *this; }
  ~KeepAlive() { release(); }
  void release() { if (c_) { --*c_; c_.reset(); } }
 private:
  std::shared_ptr<std::atomic<int>> c_;
};

class App {
 public:
  struct Parts {
    MainLoop* loop = nullptr;
    EventSink* events = nullptr;
    Window* window = nullptr;  // may stay null (no window)
    AssetScope* scope = nullptr;
    std::optional<std::filesystem::path> config_dir;  // application configuration folder
    std::string version;
  };
  explicit App(Parts parts);

  // Thread-safe; the event reaches the sink on the main thread.
  void emit(const std::string& event, const OrderedJson& payload);
  void emit(const std::string& event, const Json& payload);
  void emit_raw(const std::string& event, std::string payload_json);

  template <class T>
  void manage(std::shared_ptr<T> state) {
    states_[std::type_index(typeid(T))] = std::move(state);
  }
  template <class T>
  T& state() {
    auto it = states_.find(std::type_index(typeid(T)));
    if (it == states_.end()) std::abort();  // a state used before it was registered
    return *static_cast<T*>(it->second.get());
  }

  TaskRuntime& runtime() { return runtime_; }
  MainLoop& loop() { return *parts_.loop; }
  Window* main_window() { return parts_.window; }
  AssetScope* asset_scope() { return parts_.scope; }
  const std::optional<std::filesystem::path>& config_dir() const { return parts_.config_dir; }
  const std::string& version() const { return parts_.version; }

  KeepAlive hold() { return KeepAlive(holds_); }
  int holds() const { return holds_->load(); }

  // Games this process started: the game start adds one once its output
  // threads run, the exit watcher takes one away when the process ended.
  std::atomic<uint64_t>& running_games() { return running_games_; }

 private:
  Parts parts_;
  TaskRuntime runtime_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> states_;
  std::shared_ptr<std::atomic<int>> holds_ = std::make_shared<std::atomic<int>>(0);
  std::atomic<uint64_t> running_games_{0};
};

}  // namespace ostrel
