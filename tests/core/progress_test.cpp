/*
 * Checks how progress events are thinned, scaled and turned into JSON. A reporter can be built
 * from an emitter and a clock, so the throttle tests pass in a recorder that collects payloads and
 * a clock that moves only when the test adds time; nothing sleeps. The last test builds the
 * reporter from an App instead, with a loop that runs posted work at once, so the event can be
 * read as soon as emit returns.
 */
#include "core/progress.h"

#include <gtest/gtest.h>

#include "core/app.h"

using namespace ostrel;
using namespace std::chrono_literals;

namespace {

struct FakeClock {
  std::chrono::steady_clock::time_point now{std::chrono::hours(1000)};
  ProgressReporter::Clock fn() {
    // Captures this, so the reporter sees later changes to now; the clock must stay in place and
    // outlive the reporter, hence its earlier declaration in each test.
    return [this] { return now; };
  }
};

struct Recorder {
  std::vector<ProgressPayload> sent;
  ProgressReporter::Emitter fn() {
    return [this](const ProgressPayload& p) { sent.push_back(p); };
  }
  std::vector<uint32_t> percents() const {
    std::vector<uint32_t> out;
    for (const auto& p : sent) out.push_back(p.percent);
    return out;
  }
};

}  // namespace

TEST(ProgressThrottle, OnePer120Ms) {
  FakeClock clock;
  Recorder rec;
  ProgressReporter r(rec.fn(), clock.fn());
  r.emit_throttled("s", "first", 1, 0, 0, false);   // passes at once
  clock.now += 50ms;
  r.emit_throttled("s", "dropped", 2, 0, 0, false);
  clock.now += 80ms;                                 // 130 ms after the first
  r.emit_throttled("s", "third", 3, 0, 0, false);
  clock.now += 10ms;
  r.emit_throttled("s", "forced", 4, 0, 0, true);    // forced: sent, throttle time unchanged
  // The time is now 250 ms: 120 since the third at 130, but only 110 since the forced one at 140.
  // The fifth passes only if a forced send does not restart the wait.
  clock.now += 110ms;                                // 120 ms after the third
  r.emit_throttled("s", "fifth", 5, 0, 0, false);
  clock.now += 1ms;
  r.emit_throttled("s", "dropped", 6, 0, 0, false);
  EXPECT_EQ(rec.percents(), (std::vector<uint32_t>{1, 3, 4, 5}));
  r.emit("s", "plain", 7, 0, 0);                     // emit ignores the throttle
  EXPECT_EQ(rec.sent.back().percent, 7u);
}

TEST(ProgressThrottle, ClockNearItsStart) {
  FakeClock clock;
  clock.now = std::chrono::steady_clock::time_point(200ms);  // cannot go back a second
  Recorder rec;
  ProgressReporter r(rec.fn(), clock.fn());
  // Dropped although nothing was sent before it, because the clock reads only 200 ms; at 320 ms
  // the next call passes.
  r.emit_throttled("s", "", 1, 0, 0, false);
  clock.now += 120ms;
  r.emit_throttled("s", "", 2, 0, 0, false);
  EXPECT_EQ(rec.percents(), (std::vector<uint32_t>{2}));
}

TEST(ProgressRange, MappingRoundingClamping) {
  Recorder rec;
  ProgressReporter r(rec.fn());
  // A band maps 0..100 onto its own span: 50 in 18..40 gives 18 + 22 * 0.5 = 29. Input outside
  // 0..100 stops at the band's edge, so 150 in 40..85 gives 85, and NaN counts as 0.
  struct Case { std::optional<std::pair<double, double>> band; double percent; bool throttled; uint32_t want; } cases[] = {
      {std::pair{18.0, 40.0}, 50, false, 29},
      {std::pair{18.0, 40.0}, 100, false, 40},
      {std::nullopt, 99.5, false, 100},
      {std::nullopt, 33.3, false, 33},
      {std::nullopt, 120, false, 100},
      {std::nullopt, -3, false, 0},
      {std::nullopt, std::nan(""), false, 0},
      {std::pair{40.0, 85.0}, 150, false, 85},
      {std::pair{40.0, 85.0}, -10, true, 40},
      {std::pair{40.0, 85.0}, 150, true, 85},
  };
  for (const auto& c : cases) {
    // The rows share one reporter, and a range lasts until changed. Without the clearing, 99.5
    // would still be mapped into 18..40 and give 40, not 100.
    if (c.band) r.set_range(c.band->first, c.band->second);
    else r.clear_range();
    rec.sent.clear();
    if (c.throttled) r.emit_throttled("s", "l", c.percent, 0, 0, true);
    else r.emit("s", "l", c.percent, 0, 0);
    ASSERT_EQ(rec.sent.size(), 1u);
    EXPECT_EQ(rec.sent[0].percent, c.want) << c.percent;
  }
}

TEST(ProgressPayload, CompactInKeyOrderThroughTheApp) {
  struct Loop : MainLoop {
    void post(std::function<void()> fn) override { fn(); }
  } loop;
  struct Sink : EventSink {
    std::vector<std::pair<std::string, std::string>> got;
    void deliver(const std::string& e, const std::string& p) override { got.emplace_back(e, p); }
  } sink;
  App::Parts parts;
  parts.loop = &loop;
  parts.events = &sink;
  App app(parts);
  ProgressReporter r(app, "download-progress");
  r.emit("assets", "Загрузка индекса ассетов…", 41, 0, 0);
  ASSERT_EQ(sink.got.size(), 1u);
  EXPECT_EQ(sink.got[0].first, "download-progress");
  // Compared as text, so key order, the lack of spaces and the unescaped Cyrillic all count.
  EXPECT_EQ(sink.got[0].second,
            R"({"stage":"assets","label":"Загрузка индекса ассетов…","percent":41,"current":0,"total":0})");
}
