// What does the interface cost over a blank page? The real window started with
// OSTREL_BENCH=1 (the embedded interface, on its play screen) and
// OSTREL_BENCH=blank (a blank embedded page), a few times each:
// - the first-paint mark (the document's second frame) and the first-frame mark
//   (the interface's first frame after its mount), also with every back-end
//   answer held back 2 s (OSTREL_BENCH_LATE_MS): start-up requests must not
//   delay the mount;
// - beside those page marks, the first frame the display shows: the window's
//   X damage events, each followed by a picture of it, until one shows more than
//   black and the window's background (the blank page shows one line of text),
//   on the marks' clock;
// - the same two marks again from a home kept between starts, as every start
//   after a player's first finds it (compiled shaders cached);
// - without a GPU, also the first frame with the background picture, which the
//   page blurs itself and shows a little after the interface;
// - after 10 s idle, the PSS summed over the launcher and its web view processes;
// - then the CPU time of those processes over 30 s, with the interface's
//   animations on and (OSTREL_BENCH_ANIMATIONS=0) off.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "../window_probe.h"
#include "first_frame.h"
#include "core/json.h"
#include "platform/system_info.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using namespace ostrel;
using bench::cpu_seconds;
using bench::process_tree;
using bench::pss_mib;

namespace {

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

struct Mode {
  const char* name;
  std::map<std::string, std::optional<std::string>> env;
  bool cpu;
  // A home kept from run to run, its caches (Mesa's compiled shaders among them)
  // filled by an untimed start first: every start of a player's after the first.
  bool warm = false;
};

struct Sample {
  double first_paint_ms = -1, first_frame_ms = -1, first_picture_ms = -1, pss_mib = 0, cpu_percent = -1;
  // On the display: the window's first frame with something drawn in it, and its first drawing of any kind.
  double shown_ms = -1, first_damage_ms = -1;
};

constexpr int kIdleSeconds = 10, kCpuSeconds = 30;

bool software_painting() { return !platform::gpu_render_node_present(); }

Sample run_once(const Mode& mode, const fs::path& home) {
  std::map<std::string, std::optional<std::string>> env = {{"HOME", home.string()},
                                                           {"XDG_CONFIG_HOME", (home / "config").string()},
                                                           {"XDG_DATA_HOME", (home / "data").string()},
                                                           {"XDG_CACHE_HOME", (home / "cache").string()},
                                                           {"APPDATA", std::nullopt}};
  for (const auto& [k, v] : mode.env) env[k] = v;
  bench::FirstFrameWatch display;
  test::ChildProcess win({OSTREL_BIN}, env);
  display.start(win.pid());
  double load_at = -1;  // the launcher's start on the monotonic clock, from its marks
  const bool blank = env["OSTREL_BENCH"] == std::optional<std::string>("blank");
  Sample s;
  // Generous: on a busy machine a software-rendered start takes long; a missing mark prints -1.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(240);
  // Without a GPU the picture the page blurs itself comes a little after the frame.
  const bool picture = !blank && software_painting();
  auto waiting = [&] {
    return s.first_paint_ms < 0 || (!blank && s.first_frame_ms < 0) || (picture && s.first_picture_ms < 0);
  };
  while (waiting() && std::chrono::steady_clock::now() < deadline) {
    auto line = win.next_line(1000);
    if (!line) continue;
    Json j = Json::parse(*line, nullptr, false);
    if (!j.is_object()) continue;
    const std::string mark = j.value("mark", std::string());
    if (!mark.empty() && j.contains("at") && load_at < 0) load_at = j["at"].get<double>() - j["ms"].get<double>();
    if (mark == "first-paint") s.first_paint_ms = j["ms"].get<double>();
    if (mark == "first-frame") s.first_frame_ms = j["ms"].get<double>();
    if (mark == "first-picture") s.first_picture_ms = j["ms"].get<double>();
  }
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  const bench::FirstFrameWatch::Seen seen = display.wait(std::max(left, std::chrono::milliseconds(1000)));
  if (load_at >= 0 && seen.first_picture_at >= 0) s.shown_ms = seen.first_picture_at - load_at;
  if (load_at >= 0 && seen.first_damage_at >= 0) s.first_damage_ms = seen.first_damage_at - load_at;
  std::this_thread::sleep_for(std::chrono::seconds(kIdleSeconds));
  s.pss_mib = pss_mib(process_tree(win.pid()));
  if (mode.cpu) {
    auto tree = process_tree(win.pid());
    double before = cpu_seconds(tree);
    auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(kCpuSeconds));
    double after = cpu_seconds(tree);
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    s.cpu_percent = 100.0 * (after - before) / wall;
  }
  win.stop(true, 10);
  return s;
}

double ratio(double a, double b) { return b > 0 ? a / b : 0.0; }

}  // namespace

int main(int argc, char** argv) {
  if (!bench::display_ready("bench_ui")) return 2;
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const std::vector<Mode> modes = {
      {"blank", {{"OSTREL_BENCH", "blank"}}, true},
      {"interface", {{"OSTREL_BENCH", "1"}}, true},
      {"no-anim", {{"OSTREL_BENCH", "1"}, {"OSTREL_BENCH_ANIMATIONS", "0"}}, true},
      {"late-2s", {{"OSTREL_BENCH", "1"}, {"OSTREL_BENCH_LATE_MS", "2000"}}, false},
      {"blank-warm", {{"OSTREL_BENCH", "blank"}}, false, true},
      {"warm", {{"OSTREL_BENCH", "1"}}, false, true},
  };
  // Without a GPU render node the window turns animations off as desktops do; this
  // run keeps them, to show what that spares.
  const bool software = software_painting();
  std::vector<Mode> all = modes;
  if (software) all.push_back({"kept-anim", {{"OSTREL_BENCH", "1"}, {"OSTREL_SOFTWARE_ANIMATIONS", "1"}}, true});
  std::map<std::string, std::vector<double>> paint, frame, picture, pss, cpu, shown, damage;
  std::map<std::string, test::TempDir> warm_homes;
  for (const auto& mode : all)
    if (mode.warm) run_once(mode, warm_homes[mode.name].path());
  for (int i = 0; i < runs; ++i)
    for (const auto& mode : all) {
      test::TempDir fresh;
      Sample s = run_once(mode, mode.warm ? warm_homes[mode.name].path() : fresh.path());
      paint[mode.name].push_back(s.first_paint_ms);
      frame[mode.name].push_back(s.first_frame_ms);
      picture[mode.name].push_back(s.first_picture_ms);
      pss[mode.name].push_back(s.pss_mib);
      cpu[mode.name].push_back(s.cpu_percent);
      shown[mode.name].push_back(s.shown_ms);
      damage[mode.name].push_back(s.first_damage_ms);
      std::printf("run %d %-10s first paint %7.1f ms  first frame %7.1f ms  picture %7.1f ms  on the display %7.1f ms "
                  "(first damage %7.1f ms)  PSS %7.1f MiB  CPU %5.2f %%\n",
                  i + 1, mode.name, s.first_paint_ms, s.first_frame_ms, s.first_picture_ms, s.shown_ms, s.first_damage_ms,
                  s.pss_mib, s.cpu_percent);
      std::fflush(stdout);
    }
  double fp_ui = median(paint["interface"]), fp_blank = median(paint["blank"]);
  double ff_ui = median(frame["interface"]), ff_late = median(frame["late-2s"]);
  double pss_ui = median(pss["interface"]), pss_blank = median(pss["blank"]);
  double cpu_on = median(cpu["interface"]), cpu_off = median(cpu["no-anim"]), cpu_blank = median(cpu["blank"]);
  std::printf("\nfirst paint: interface %.1f ms, blank page %.1f ms, ratio %.2f (goal <= 1.20)\n", fp_ui, fp_blank,
              ratio(fp_ui, fp_blank));
  std::printf("first frame after mount: %.1f ms (goal <= 1000), ratio to the blank page's first paint %.2f (goal <= 1.50)\n",
              ff_ui, ratio(ff_ui, fp_blank));
  std::printf("the same started again with its caches kept: first frame %.1f ms, blank page's first paint %.1f ms, "
              "ratio %.2f\n",
              median(frame["warm"]), median(paint["blank-warm"]), ratio(median(frame["warm"]), median(paint["blank-warm"])));
  if (software)
    std::printf("without a GPU the background picture (blurred by the page) is in the frame at %.1f ms, "
                "%.1f ms with its caches kept\n",
                median(picture["interface"]), median(picture["warm"]));
  const double shown_ui = median(shown["interface"]), shown_blank = median(shown["blank"]);
  std::printf("first frame on the display (X damage, then a picture with more than the empty window's colours): interface %.1f ms "
              "(its page marks: first paint %.1f, first frame %.1f), blank page %.1f ms (first paint %.1f), ratio %.2f; "
              "kept caches: interface %.1f ms, blank page %.1f ms\n",
              shown_ui, fp_ui, ff_ui, shown_blank, fp_blank, ratio(shown_ui, shown_blank), median(shown["warm"]),
              median(shown["blank-warm"]));
  std::printf("first frame with every answer 2 s late: %.1f ms, ratio %.2f (goal: unmoved, about 1.00)\n", ff_late,
              ratio(ff_late, ff_ui));
  std::printf("PSS after %d s idle: interface %.1f MiB, blank page %.1f MiB, ratio %.2f (goal <= 1.45)\n", kIdleSeconds,
              pss_ui, pss_blank, ratio(pss_ui, pss_blank));
  std::printf("CPU over %d s, %% of one core: animations on %.2f (goal <= 10), off %.2f (goal <= 2), blank page %.2f\n",
              kCpuSeconds, cpu_on, cpu_off, cpu_blank);
  if (software)
    std::printf("software rendering (no GPU render node): animations on follows the system, off; kept on they cost "
                "%.2f %% (first frame %.1f ms, PSS %.1f MiB)\n",
                median(cpu["kept-anim"]), median(frame["kept-anim"]), median(pss["kept-anim"]));
  return 0;
}
