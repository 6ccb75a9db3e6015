// How long does the launcher itself take to start an installed game? The real
// program (`ostrel invoke launch_minecraft`) against `java -cp` of the same
// class path, both timed to the fixture game's first output line; the median of
// several runs each, in one run. The installed-version check is timed alone too,
// and the launch with a Java chosen in the settings beside its own yardstick.
//
// The yardstick is `java -cp` as a shell starts it, forked by a program of its
// own, as the launcher's game is: on a shared machine a JVM forked by this
// measuring process itself reached its first line some 20 ms sooner than one
// forked by any other program (a shell, a waiting server, the launcher) with the
// same arguments, environment and folder, while one that this process started
// through an exec-only program (`env`) did not. That JVM is timed and printed as
// well, with the shell's own start.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "../paired.h"
#include "core/json.h"
#include "core/services.h"
#include "platform/process.h"
#include "support/temp_dir.h"
#include "synthetic_version.h"

namespace fs = std::filesystem;
using namespace ostrel;
using Clock = std::chrono::steady_clock;

namespace {

double ms_between(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

struct LauncherTimes {
  double started = -1;    // the launcher says the game process started
  double log_line = -1;   // the first game line is in the launch log
  double game_log = -1;   // the first game-log event
  std::string answer;     // what the command answered
};

LauncherTimes run_launcher(const std::vector<std::string>& argv, const std::vector<std::pair<std::string, std::string>>& env,
                           const fs::path& launch_log) {
  std::error_code ec;
  fs::remove(launch_log, ec);
  platform::SpawnOptions o;
  o.argv = argv;
  o.env_add = env;
  LauncherTimes t;
  const auto t0 = Clock::now();
  auto child = platform::spawn(o);
  if (!child) {
    std::fprintf(stderr, "cannot start the launcher: %s\n", child.error().c_str());
    std::exit(1);
  }
  std::atomic<bool> done{false};
  std::string err_text;
  std::thread err([&, fd = child->take_stderr()] {
    bench::each_line(fd, [&](std::string_view line) {
      auto now = Clock::now();
      if (t.started < 0 && line.find("[ostrel] game started") != std::string_view::npos) t.started = ms_between(t0, now);
      if (t.game_log < 0 && line.find("\"event\":\"game-log\"") != std::string_view::npos) t.game_log = ms_between(t0, now);
      if (err_text.size() < 20000) err_text.append(line).append("\n");
    });
    platform::close_fd(fd);
    done = true;
  });
  std::thread out([&t, fd = child->take_stdout()] {
    bench::each_line(fd, [&](std::string_view line) {
      if (t.answer.size() < 20000) t.answer.append(line).append("\n");
    });
    platform::close_fd(fd);
  });
  // The launch log is flushed after every read of the game's output.
  while (!done) {
    if (fs::file_size(launch_log, ec) > 0 && !ec) {
      t.log_line = ms_between(t0, Clock::now());
      break;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  err.join();
  out.join();
  auto st = child->wait();
  if (!st || !st->success() || t.log_line < 0 || t.game_log < 0) {
    std::fprintf(stderr, "the launch did not reach the game:\n%s\n", err_text.c_str());
    std::exit(1);
  }
  return t;
}

double run_java(const std::vector<std::string>& argv, const fs::path& cwd) {
  platform::SpawnOptions o;
  o.argv = argv;
  o.cwd = cwd;
  const auto t0 = Clock::now();
  auto child = platform::spawn(o);
  if (!child) {
    std::fprintf(stderr, "cannot start java: %s\n", child.error().c_str());
    std::exit(1);
  }
  double first = -1;
  std::thread err([fd = child->take_stderr()] {
    bench::each_line(fd, [](std::string_view) {});
    platform::close_fd(fd);
  });
  int fd = child->take_stdout();
  bench::each_line(fd, [&](std::string_view) {
    if (first < 0) first = ms_between(t0, Clock::now());
  });
  platform::close_fd(fd);
  err.join();
  (void)child->wait();
  if (first < 0) {
    std::fprintf(stderr, "java printed nothing\n");
    std::exit(1);
  }
  return first;
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  test::FileServer srv;
  test::TempDir tmp;
  bench::SyntheticOptions opts;
  opts.runtime_bytes = 1 << 20;  // the runtime's size does not matter once installed
  opts.client_jar = test::read_file(OSTREL_FIXTURE_GAME_JAR);
  opts.java_program = OSTREL_JAVA_BIN;
  auto version = bench::serve_synthetic_version(srv, opts);
  const fs::path game = tmp / ".minecraft";
  auto installed = bench::run_install_steps(game);
  if (!installed) return std::fprintf(stderr, "install failed: %s\n", installed.error().c_str()), 1;
  std::printf("installed:           %zu files, %.1f MiB, %zu asset objects, %zu libraries\n", version.fetches.size(),
              version.bytes / 1048576.0, opts.assets, opts.libraries);

  // The installed-version check alone, in this warm process.
  std::vector<double> checks;
  std::vector<std::pair<std::string, std::vector<double>>> steps;
  const size_t hits = srv.total_hits();
  for (int i = 0; i < 5; ++i) {
    auto again = bench::run_install_steps(game);
    if (!again) return std::fprintf(stderr, "check failed: %s\n", again.error().c_str()), 1;
    checks.push_back(again->total_ms);
    for (size_t k = 0; k < again->steps.size(); ++k) {
      if (steps.size() <= k) steps.push_back({again->steps[k].name, {}});
      steps[k].second.push_back(again->steps[k].ms);
    }
  }
  std::printf("installed check:     %.1f ms median (goal < 20 ms), %zu requests\n", median(checks),
              srv.total_hits() - hits);
  for (const auto& [name, ms] : steps) std::printf("    up to %-24s %6.1f ms median\n", name.c_str(), median(ms));

  // Both sides start the same JVM: the runtime's java becomes a link to it.
  const fs::path jvm = fs::canonical(OSTREL_JAVA_BIN);
  fs::remove(installed->java);
  fs::create_symlink(jvm, installed->java);

  const fs::path instance = game / "instances/bench";
  std::vector<std::pair<std::string, std::string>> env;
  for (const auto& [k, v] : srv.server().env({Service::MojangMeta, Service::MojangData, Service::MojangLauncher,
                                              Service::MojangLauncherMeta, Service::Libraries, Service::Resources}))
    if (v) env.emplace_back(k, *v);
  for (const char* k : {"HOME", "APPDATA"}) env.emplace_back(k, tmp.path().string());
  env.emplace_back("XDG_CONFIG_HOME", (tmp / "cfg").string());
  env.emplace_back("XDG_RUNTIME_DIR", (tmp / "run").string());
  const Json request = {{"version", std::string("Release ") + bench::kVersionId},
                        {"username", "Steve"},
                        {"instanceId", "bench"},
                        {"instanceName", "Bench"},
                        {"ramGb", 4}};
  const std::vector<std::string> launcher = {OSTREL_BIN, "invoke", "launch_minecraft", dump_compact(request)};
  // The same launch with the Java the player chose in the settings, which the
  // page sends with every launch: the launcher must know its version.
  Json chosen_request = request;
  chosen_request["javaPath"] = jvm.string();
  const std::vector<std::string> launcher_chosen = {OSTREL_BIN, "invoke", "launch_minecraft",
                                                    dump_compact(chosen_request)};
  const std::vector<std::string> java = {jvm.string(), "-Xmx4G", "-Xms512M", "-cp", installed->class_path,
                                         "net.minecraft.client.main.Main"};
  // A command after which the shell still has work forks the program, as a
  // terminal's shell does, instead of becoming it.
  auto through_shell = [](const std::vector<std::string>& command) {
    std::vector<std::string> out = {"/bin/sh", "-c", "\"$@\"; exit $?", "sh"};
    out.insert(out.end(), command.begin(), command.end());
    return out;
  };
  const std::vector<std::string> java_from_shell = through_shell(java);

  // One of each to warm the caches, then they alternate.
  (void)run_launcher(launcher, env, instance / "ostrel-launch.log");
  {
    auto chosen = run_launcher(launcher_chosen, env, instance / "ostrel-launch.log");
    if (chosen.answer.find(Json(jvm.string()).dump()) == std::string::npos) {
      std::fprintf(stderr, "the chosen Java was not the one started:\n%s\n", chosen.answer.c_str());
      return 1;
    }
  }
  (void)run_java(java_from_shell, instance);
  (void)run_java(java, instance);
  std::vector<double> started, log_line, game_log, yardstick, direct, bare_process, true_process, echo, shell_echo;
  std::vector<double> chosen_log_line, chosen_yardstick, version_probe;
  auto time_of = [](const std::vector<std::string>& command) {
    const auto t0 = Clock::now();
    auto r = platform::run_capture(command, std::chrono::seconds(30));
    if (!r || !r->status.success()) {
      std::fprintf(stderr, "%s failed\n", command.front().c_str());
      std::exit(1);
    }
    return ms_between(t0, Clock::now());
  };
  for (int i = 0; i < runs; ++i) {
    // What starting the program costs before any command runs, over a program
    // that does nothing (this process's own cost of a start).
    bare_process.push_back(time_of({OSTREL_BIN, "invoke", "system_memory"}));
    true_process.push_back(time_of({"/bin/true"}));
    // The shell's part of the yardstick, timed the yardstick's way.
    echo.push_back(run_java({"/bin/echo", "x"}, instance));
    shell_echo.push_back(run_java(through_shell({"/bin/echo", "x"}), instance));
    auto t = run_launcher(launcher, env, instance / "ostrel-launch.log");
    started.push_back(t.started);
    log_line.push_back(t.log_line);
    game_log.push_back(t.game_log);
    yardstick.push_back(run_java(java_from_shell, instance));
    direct.push_back(run_java(java, instance));
    chosen_log_line.push_back(run_launcher(launcher_chosen, env, instance / "ostrel-launch.log").log_line);
    chosen_yardstick.push_back(run_java(java_from_shell, instance));
    // What a probe of the chosen Java costs, were it taken before every launch.
    version_probe.push_back(time_of({jvm.string(), "-version"}));
  }
  const double ours = median(log_line);
  std::printf("runs:                %d each\n", runs);
  std::printf("java -cp from a shell: %.1f ms to the first line (the shell's own start: %.1f ms)\n", median(yardstick),
              median(shell_echo) - median(echo));
  std::printf("java -cp forked here: %.1f ms (this measuring process's own child)\n", median(direct));
  std::printf("through the launcher: %.1f ms to the first line in the launch log\n", ours);
  std::printf("                     %.1f ms to the first game-log event (batched every 100 ms)\n", median(game_log));
  std::printf("                     %.1f ms to \"game started\" (the JVM just spawned)\n", median(started));
  std::vector<double> differences, ratios, forked_here;
  for (size_t i = 0; i < yardstick.size(); ++i) {
    differences.push_back(log_line[i] - yardstick[i]);
    ratios.push_back(log_line[i] / yardstick[i]);
    forked_here.push_back(log_line[i] - direct[i]);
  }
  auto own = bench::print_spread("launcher's own work:", differences, "%.1f", " ms");
  std::printf("                     (whole launcher process minus java -cp from a shell, paired runs; goal <= 30 ms: %s)\n",
              own.median <= 30 ? "ok" : "MISSED");
  std::printf("  of it, the program's own start (invoke system_memory over /bin/true): %.1f ms\n",
              median(bare_process) - median(true_process));
  bench::print_spread("  over java -cp forked here:", forked_here, "%.1f", " ms");
  bench::print_spread("ratio:              ", ratios, "%.2f");

  // With a Java chosen in the settings, against the same yardstick run beside it.
  std::vector<double> chosen_differences, chosen_ratios;
  for (size_t i = 0; i < chosen_log_line.size(); ++i) {
    chosen_differences.push_back(chosen_log_line[i] - chosen_yardstick[i]);
    chosen_ratios.push_back(chosen_log_line[i] / chosen_yardstick[i]);
  }
  std::printf("with a chosen Java:  %.1f ms to the first line in the launch log; java -cp from a shell: %.1f ms\n",
              median(chosen_log_line), median(chosen_yardstick));
  auto chosen_own = bench::print_spread("launcher's own work:", chosen_differences, "%.1f", " ms");
  std::printf("                     (goal <= 30 ms: %s; a `java -version` of that Java takes %.1f ms, no longer paid "
              "at each launch)\n",
              chosen_own.median <= 30 ? "ok" : "MISSED", median(version_probe));
  bench::print_spread("ratio:              ", chosen_ratios, "%.2f");
  return 0;
}
