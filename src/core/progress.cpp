/*
 * Turns progress updates into payloads and hands them to an emitter, which for an App is an event
 * with a JSON body. Both emit and emit_throttled map the percentage into the current range, if one
 * is set, and end in send, which rounds it to 0..100. The range and the throttle time have
 * separate mutexes, and neither is held while the emitter runs, so the emitter may be entered from
 * several threads at once.
 */
#include "core/progress.h"

#include <cmath>

#include "core/app.h"
#include "core/json_record.h"

namespace ostrel {

namespace {
constexpr auto kThrottle = std::chrono::milliseconds(120);
}

OrderedJson ProgressPayload::to_json() const {
  return json_record({
      {"stage", stage},
      {"label", label},
      {"percent", percent},
      {"current", current},
      {"total", total},
  });
}

ProgressReporter::ProgressReporter(App& app, std::string event)
    : ProgressReporter([&app, event = std::move(event)](const ProgressPayload& p) {
        // The app is captured by reference and must outlive the reporter; the event name is owned
        // by the closure.
        app.emit(event, p.to_json());
      }) {}

ProgressReporter::ProgressReporter(Emitter emit, Clock clock)
    : emit_(std::move(emit)), clock_(std::move(clock)) {
  if (!clock_) clock_ = [] { return std::chrono::steady_clock::now(); };
  auto now = clock_();
  // The first throttled update always passes.
  last_ = now.time_since_epoch() >= std::chrono::seconds(1) ? now - std::chrono::seconds(1) : now;
}

void ProgressReporter::set_range(double lower, double upper) {
  std::lock_guard lk(range_mu_);
  range_ = std::make_pair(lower, upper);
}

void ProgressReporter::clear_range() {
  std::lock_guard lk(range_mu_);
  range_.reset();
}

void ProgressReporter::emit(std::string_view stage, std::string_view label, double percent,
                            uint64_t current, uint64_t total) const {
  double mapped = percent;
  {
    std::lock_guard lk(range_mu_);
    // Maps 0..100 onto the range: 50 in a range of 20 to 60 gives 20 + 50 * 40 / 100 = 40. Only
    // the upper end is capped here, so a negative percent lands below the range.
    if (range_) mapped = range_->first + std::min(percent, 100.0) * (range_->second - range_->first) / 100.0;
  }
  send(stage, std::string(label), mapped, current, total);
}

void ProgressReporter::emit_throttled(std::string_view stage, std::string label, double percent,
                                      uint64_t current, uint64_t total, bool force) {
  // A forced update neither checks nor moves last_, so the next ordinary one is still timed from
  // the last ordinary one that passed.
  if (!force) {
    std::lock_guard lk(throttle_mu_);
    auto now = clock_();
    // An update that comes too soon is dropped, not kept for later, so one that must be seen, such
    // as the last, needs force.
    if (now - last_ < kThrottle) return;
    last_ = now;
  }
  double mapped = percent;
  {
    std::lock_guard lk(range_mu_);
    if (range_) {
      // NaN is passed on unclamped, for send to turn into 0.
      double p = std::isnan(percent) ? percent : std::clamp(percent, 0.0, 100.0);
      mapped = range_->first + p * (range_->second - range_->first) / 100.0;
    }
  }
  send(stage, std::move(label), mapped, current, total);
}

void ProgressReporter::send(std::string_view stage, std::string label, double mapped,
                            uint64_t current, uint64_t total) const {
  uint32_t pct = 0;
  // NaN has to be caught before the cast, since converting it to an integer is undefined; it is
  // shown as 0.
  if (!std::isnan(mapped)) pct = static_cast<uint32_t>(std::round(std::clamp(mapped, 0.0, 100.0)));
  ProgressPayload p{std::string(stage), std::move(label), pct, current, total};
  emit_(p);
}

}  // namespace ostrel
