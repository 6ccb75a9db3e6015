// Does the console slow a game that prints as fast as it can? Every round runs
// the same flood three times: into /dev/null, into pipes that are read and
// thrown away (what the pipes alone cost), and into the console. The ratio of
// the console's rate to the /dev/null rate should stay at or above 0.9, and
// memory bounded by the ring.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../paired.h"
#include "console/console.h"
#include "core/app.h"
#include "platform/process.h"

namespace {

struct NullLoop : ostrel::MainLoop, ostrel::EventSink {
  void post(std::function<void()> fn) override { fn(); }
  void deliver(const std::string&, const std::string&) override { ++events; }
  long events = 0;
};

ostrel::platform::SpawnOptions flood(long lines, bool capture) {
  ostrel::platform::SpawnOptions o;
  o.argv = {OSTREL_JAVA_BIN, "-Xmx256M", "-Dostrel.fixture=flood", "-Dostrel.fixture.lines=" + std::to_string(lines),
            "-cp", OSTREL_FIXTURE_GAME_JAR, "net.minecraft.client.main.Main"};
  o.capture_output = capture;
  return o;
}

double seconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

void drain(int fd) {
  auto buf = std::make_unique<char[]>(64 * 1024);
  while (ostrel::platform::read_some(fd, buf.get(), 64 * 1024) > 0) {
  }
  ostrel::platform::close_fd(fd);
}

// CPU seconds this process (not the game) has used so far.
double own_cpu() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_utime.tv_sec + ru.ru_stime.tv_sec + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  long lines = argc > 1 ? std::atol(argv[1]) : 2000000;
  int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10;
  std::string log = argc > 3 ? argv[3] : "/tmp/ostrel-bench-launch.log";

  NullLoop loop;
  ostrel::App::Parts parts;
  parts.loop = &loop;
  parts.events = &loop;
  ostrel::App app(parts);
  ostrel::Console console;
  std::vector<double> bare_rates, pipe_rates, console_rates, ratios, pipe_cpu, console_cpu;
  size_t ring = 0;

  std::printf("lines:               %ld, rounds: %d\n", lines, rounds);
  for (int r = 0; r < rounds; ++r) {
    auto t0 = std::chrono::steady_clock::now();
    auto bare = ostrel::platform::spawn(flood(lines, false));
    if (!bare || !bare->wait()) return std::fprintf(stderr, "cannot run the fixture game\n"), 1;
    double bare_s = seconds_since(t0);

    double c1 = own_cpu();
    auto t1 = std::chrono::steady_clock::now();
    auto piped = ostrel::platform::spawn(flood(lines, true));
    if (!piped) return std::fprintf(stderr, "cannot run the fixture game\n"), 1;
    std::thread out(drain, piped->take_stdout()), err(drain, piped->take_stderr());
    (void)piped->wait();
    out.join();
    err.join();
    double pipe_s = seconds_since(t1);
    pipe_cpu.push_back(own_cpu() - c1);

    double c2 = own_cpu();

    auto t2 = std::chrono::steady_clock::now();
    auto child = ostrel::platform::spawn(flood(lines, true));
    if (!child) return std::fprintf(stderr, "cannot run the fixture game\n"), 1;
    auto run = ostrel::start_console_run(app, console, "bench", log, child->take_stdout(), child->take_stderr());
    (void)child->wait();
    run.finish();
    double console_s = seconds_since(t2);
    console_cpu.push_back(own_cpu() - c2);
    ring = ostrel::console_lines_snapshot(*run.session).size();

    bare_rates.push_back(lines / bare_s);
    pipe_rates.push_back(lines / pipe_s);
    console_rates.push_back(lines / console_s);
    ratios.push_back(bare_s / console_s);
    std::printf("round %d:             /dev/null %.0f, pipes %.0f, console %.0f lines/s, ratio %.3f\n", r + 1,
                bare_rates.back(), pipe_rates.back(), console_rates.back(), ratios.back());
  }

  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  std::printf("to /dev/null:        %.0f lines/s (median)\n", median(bare_rates));
  std::printf("into drained pipes:  %.0f lines/s (median, ratio %.3f)\n", median(pipe_rates),
              median(pipe_rates) / median(bare_rates));
  std::printf("into the console:    %.0f lines/s (median)\n", median(console_rates));
  auto paired = ostrel::bench::print_spread("ratio:               ", ratios);
  std::printf("                     (console rate / /dev/null rate, median of paired rounds; goal >= 0.9: %s)\n",
              paired.median >= 0.9 ? "ok" : "MISSED");
  std::printf("launcher CPU:        %.0f ns a line draining, %.0f ns a line in the console (median)\n",
              median(pipe_cpu) / lines * 1e9, median(console_cpu) / lines * 1e9);
  std::printf("ring:                %zu lines kept\n", ring);
  std::printf("game-log events:     %ld\n", loop.events);
  std::printf("peak memory:         %.1f MiB\n", ru.ru_maxrss / 1024.0);
  std::remove(log.c_str());
  return 0;
}
