// Progress of long operations, sent as one named event (download-progress,
// import-progress, ...). A reporter maps a stage's own percent into a band of the
// whole operation and can drop updates that come faster than one per 120 ms.
// Safe to share between the threads of one operation.
#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/json.h"

namespace ostrel {

class App;

struct ProgressPayload {
  std::string stage;
  std::string label;
  uint32_t percent = 0;  // 0..100
  uint64_t current = 0;
  uint64_t total = 0;
  // Keys in the order stage, label, percent, current, total.
  OrderedJson to_json() const;
};

class ProgressReporter {
 public:
  using Emitter = std::function<void(const ProgressPayload&)>;
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  // Sends through app.emit(event, ...).
  ProgressReporter(App& app, std::string event);
  // For tests and for callers with a sink of their own; the clock defaults to steady_clock.
  explicit ProgressReporter(Emitter emit, Clock clock = {});

  // From now on percents map into lower..upper.
  void set_range(double lower, double upper);
  void clear_range();

  // Sends now. The percent (0..100) is mapped, clamped, rounded half away from zero.
  void emit(std::string_view stage, std::string_view label, double percent, uint64_t current,
            uint64_t total) const;
  // Sends unless within 120 ms of the last throttled send and not forced; a
  // forced send does not move the throttle time.
  void emit_throttled(std::string_view stage, std::string label, double percent, uint64_t current,
                      uint64_t total, bool force);

 private:
  void send(std::string_view stage, std::string label, double mapped, uint64_t current,
            uint64_t total) const;

  Emitter emit_;
  Clock clock_;
  std::mutex throttle_mu_;
  std::chrono::steady_clock::time_point last_;
  mutable std::mutex range_mu_;
  std::optional<std::pair<double, double>> range_;
};

}  // namespace ostrel
