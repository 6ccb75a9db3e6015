// Does the console slow a game that prints as fast as it can? Every round runs
// the same flood three times: into /dev/null, into pipes that are read and
// thrown away (what the pipes alone cost), and into the console. The ratio of
// the console's rate to the /dev/null rate should stay at or above 0.9, and
// memory bounded by the ring. Each round does this twice: with the output in
// 64 KiB writes, and with one write a line, as the game's logger flushes every
// event (a quarter of the lines).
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

ostrel::platform::SpawnOptions flood(long lines, bool capture, bool each_line) {
  ostrel::platform::SpawnOptions o;
  o.argv = {OSTREL_JAVA_BIN, "-Xmx256M", "-Dostrel.fixture=flood", "-Dostrel.fixture.lines=" + std::to_string(lines)};
  if (each_line) o.argv.push_back("-Dostrel.fixture.flush=line");
  for (const char* a : {"-cp", OSTREL_FIXTURE_GAME_JAR, "net.minecraft.client.main.Main"}) o.argv.push_back(a);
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

struct Pattern {
  const char* name;
  long lines;
  bool each_line;
  std::vector<double> bare_rates{}, pipe_rates{}, console_rates{}, ratios{}, pipe_cpu{}, console_cpu{};
};

}  // namespace

int main(int argc, char** argv) {
  long lines = argc > 1 ? std::atol(argv[1]) : 2000000;
  int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20;
  std::string log = argc > 3 ? argv[3] : "/tmp/ostrel-bench-launch.log";

  NullLoop loop;
  ostrel::App::Parts parts;
  parts.loop = &loop;
  parts.events = &loop;
  ostrel::App app(parts);
  ostrel::Console console;
  size_t ring = 0;
  Pattern patterns[] = {{"64 KiB writes", lines, false}, {"a write a line", std::max(1L, lines / 4), true}};

  std::printf("lines:               %ld (a write a line: %ld), rounds: %d\n", lines, patterns[1].lines, rounds);
  for (int r = 0; r < rounds; ++r) {
    for (auto& p : patterns) {
      // Every other round runs its three in the reverse order (A B C, C B A, …),
      // so that a drift of the machine falls evenly on both ends of the ratio.
      double bare_s = 0, pipe_s = 0, console_s = 0;
      auto run_bare = [&] {
        auto t0 = std::chrono::steady_clock::now();
        auto bare = ostrel::platform::spawn(flood(p.lines, false, p.each_line));
        if (!bare || !bare->wait()) return false;
        bare_s = seconds_since(t0);
        return true;
      };
      // A flood into pipes that `read` empties: its time and the launcher's CPU.
      auto run_captured = [&](auto read, double& seconds, std::vector<double>& cpu) {
        double c = own_cpu();
        auto t = std::chrono::steady_clock::now();
        auto child = ostrel::platform::spawn(flood(p.lines, true, p.each_line));
        if (!child) return false;
        read(*child);
        seconds = seconds_since(t);
        cpu.push_back(own_cpu() - c);
        return true;
      };
      auto run_pipes = [&] {
        return run_captured(
            [](auto& child) {
              std::thread out(drain, child.take_stdout()), err(drain, child.take_stderr());
              (void)child.wait();
              out.join();
              err.join();
            },
            pipe_s, p.pipe_cpu);
      };
      auto run_console = [&] {
        return run_captured(
            [&](auto& child) {
              auto run = ostrel::start_console_run(app, console, "bench", log, child.take_stdout(), child.take_stderr());
              (void)child.wait();
              run.finish();
              ring = ostrel::console_lines_snapshot(*run.session).size();
            },
            console_s, p.console_cpu);
      };
      bool ok = r % 2 == 0 ? run_bare() && run_pipes() && run_console() : run_console() && run_pipes() && run_bare();
      if (!ok) return std::fprintf(stderr, "cannot run the fixture game\n"), 1;

      p.bare_rates.push_back(p.lines / bare_s);
      p.pipe_rates.push_back(p.lines / pipe_s);
      p.console_rates.push_back(p.lines / console_s);
      p.ratios.push_back(bare_s / console_s);
      std::printf("round %d, %-14s /dev/null %.0f, pipes %.0f, console %.0f lines/s, ratio %.3f\n", r + 1, p.name,
                  p.bare_rates.back(), p.pipe_rates.back(), p.console_rates.back(), p.ratios.back());
    }
  }

  bool met = true;
  for (auto& p : patterns) {
    std::printf("%s:\n", p.name);
    std::printf("  to /dev/null:        %.0f lines/s (median)\n", median(p.bare_rates));
    std::printf("  into drained pipes:  %.0f lines/s (median, ratio %.3f)\n", median(p.pipe_rates),
                median(p.pipe_rates) / median(p.bare_rates));
    std::printf("  into the console:    %.0f lines/s (median)\n", median(p.console_rates));
    auto paired = ostrel::bench::print_spread("  ratio:               ", p.ratios);
    met = met && paired.median >= 0.9;
    std::printf("  launcher CPU:        %.0f ns a line draining, %.0f ns a line in the console (median)\n",
                median(p.pipe_cpu) / p.lines * 1e9, median(p.console_cpu) / p.lines * 1e9);
  }
  std::printf("ratios: console rate / /dev/null rate, median of paired rounds; goal >= 0.9 in both: %s\n",
              met ? "ok" : "MISSED");

  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  std::printf("ring:                %zu lines kept\n", ring);
  std::printf("game-log events:     %ld\n", loop.events);
  std::printf("peak memory:         %.1f MiB\n", ru.ru_maxrss / 1024.0);
  std::remove(log.c_str());
  return 0;
}
