// Does the console slow a game that prints as fast as it can? The same flood
// runs once into /dev/null and once into the console; the ratio of the two
// rates should stay at or above 0.9, and memory bounded by the ring.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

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

}  // namespace

int main(int argc, char** argv) {
  long lines = argc > 1 ? std::atol(argv[1]) : 2000000;
  std::string log = argc > 2 ? argv[2] : "/tmp/ostrel-bench-launch.log";

  auto t0 = std::chrono::steady_clock::now();
  auto bare = ostrel::platform::spawn(flood(lines, false));
  if (!bare || !bare->wait()) return std::fprintf(stderr, "cannot run the fixture game\n"), 1;
  double bare_s = seconds_since(t0);

  NullLoop loop;
  ostrel::App::Parts parts;
  parts.loop = &loop;
  parts.events = &loop;
  ostrel::App app(parts);
  ostrel::Console console;
  auto t1 = std::chrono::steady_clock::now();
  auto child = ostrel::platform::spawn(flood(lines, true));
  if (!child) return std::fprintf(stderr, "cannot run the fixture game\n"), 1;
  auto run = ostrel::start_console_run(app, console, "bench", log, child->take_stdout(), child->take_stderr());
  (void)child->wait();
  run.finish();
  double console_s = seconds_since(t1);

  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  double bare_rate = lines / bare_s, console_rate = lines / console_s;
  std::printf("lines:               %ld\n", lines);
  std::printf("to /dev/null:        %.0f lines/s (%.2f s)\n", bare_rate, bare_s);
  std::printf("into the console:    %.0f lines/s (%.2f s)\n", console_rate, console_s);
  std::printf("ratio:               %.3f (goal >= 0.9)\n", console_rate / bare_rate);
  std::printf("ring:                %zu lines kept\n", ostrel::console_lines_snapshot(*run.session).size());
  std::printf("game-log events:     %ld\n", loop.events);
  std::printf("peak memory:         %.1f MiB\n", ru.ru_maxrss / 1024.0);
  std::remove(log.c_str());
  return 0;
}
