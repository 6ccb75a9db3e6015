// Does the window stay flat while a game floods its console? The real window
// (its page checks' hook runs the script below in place of a player) launches
// the fixture game's installed version in flood mode at a steady rate, once
// with the game console closed and once open on the game. Every 5 s it prints
// the PSS of the launcher, of its web view processes and of the game, and the
// share of a core the launcher and the web view used over those 5 s; at the
// end the growth after the first 10 s against the goals (under 20 MiB, the
// launcher under 30 % of a core with the console closed and 60 % open).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "../window_probe.h"
#include "core/json.h"
#include "support/child_process.h"
#include "support/run_ostrel.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using namespace ostrel;
using namespace ostrel::bench;

namespace {

// Launches the game from the page as the play button does, opens the console
// when asked, and says what happened on the window's standard output.
constexpr const char* kScript = R"JS((function () {
  var shell = window.__OSTREL__;
  if (!shell || !location.href.startsWith('ostrel://')) return;
  var cfg = __CFG__;
  function say(line) { return shell.invoke('shell:selftest', { op: 'say', line: line }); }
  (function wait() {
    var B = window.OstrelBridge;
    if (!B || !document.querySelector('.play')) return setTimeout(wait, 200);
    shell.listen('game-exit', function () { say({ flood: 'exited' }); });
    B.launchMinecraft(cfg.launch).then(function () { say({ flood: 'launched' }); },
                                       function (e) { say({ flood: 'failed', error: String(e) }); });
    if (cfg.open) B.console.open(cfg.launch.instanceId);
  })();
})();)JS";

struct Roles {
  std::set<int> launcher, web, game;
};

Roles roles_of(int root) {
  Roles r;
  for (int pid : process_tree(root)) {
    std::string name = command_name(pid);
    if (pid == root) r.launcher.insert(pid);
    else if (name.rfind("WebKit", 0) == 0) r.web.insert(pid);
    else r.game.insert(pid);
  }
  return r;
}

struct Row {
  double t, launcher_mib, web_mib, game_mib, launcher_cpu, web_cpu, launcher_private, web_private;
};

double seconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

std::vector<Row> run(bool console_open, int seconds, int rate) {
  test::TempDir home;
  const fs::path game = home / ".minecraft";
  auto fixture = test::run_process({OSTREL_UI_FIXTURE_BIN, game.string(), "--version", "1.20.1"}, {}, 120);
  if (fixture.exit_code != 0) {
    std::fprintf(stderr, "ostrel_ui_fixture failed: %s\n", fixture.err.c_str());
    std::exit(1);
  }
  const long lines = static_cast<long>(rate) * (seconds + 30);  // the game outlives the measurement
  Json cfg = {{"open", console_open},
              {"launch",
               {{"version", "1.20.1"},
                {"instanceId", "beta"},
                {"instanceName", "Beta"},
                {"username", "Steve"},
                {"ramGb", 1},
                {"javaPath", fs::canonical(OSTREL_JAVA_BIN).string()},
                // A small heap of its own: the game's growth is not the launcher's.
                {"jvmArgs", "-Xms32m -Xmx96m -XX:+UseSerialGC -Dostrel.fixture=flood -Dostrel.fixture.lines=" + std::to_string(lines) +
                                " -Dostrel.fixture.rate=" + std::to_string(rate)}}}};
  std::string script = kScript;
  script.replace(script.find("__CFG__"), 7, cfg.dump());
  const fs::path scripts = home / "scripts";
  fs::create_directories(scripts);
  test::write_file(scripts / "50-flood.js", script);

  test::ChildProcess win({OSTREL_BIN}, {{"HOME", home.path().string()},
                                        {"XDG_CONFIG_HOME", (home / "config").string()},
                                        {"XDG_DATA_HOME", (home / "data").string()},
                                        {"XDG_CACHE_HOME", (home / "cache").string()},
                                        {"APPDATA", std::nullopt},
                                        {"OSTREL_SHELL_SELFTEST", "1"},
                                        {"OSTREL_SHELL_SELFTEST_DIR", scripts.string()}});
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(240);
  bool launched = false;
  while (!launched && std::chrono::steady_clock::now() < deadline) {
    auto line = win.next_line(1000);
    if (!line) continue;
    Json j = Json::parse(*line, nullptr, false);
    if (!j.is_object() || !j.contains("flood")) continue;
    if (j["flood"] == "launched") launched = true;
    else {
      std::fprintf(stderr, "the launch did not start the game: %s\n", line->c_str());
      std::exit(1);
    }
  }
  if (!launched) {
    std::fprintf(stderr, "the game was not launched in time:\n%s\n", win.output().c_str());
    std::exit(1);
  }

  std::vector<Row> rows;
  const auto t0 = std::chrono::steady_clock::now();
  Roles roles = roles_of(win.pid());
  double launcher_cpu = cpu_seconds(roles.launcher), web_cpu = cpu_seconds(roles.web), last = 0;
  for (int step = 5; step <= seconds; step += 5) {
    std::this_thread::sleep_until(t0 + std::chrono::seconds(step));
    roles = roles_of(win.pid());
    if (roles.game.empty()) {
      std::fprintf(stderr, "the game is not running any more:\n%s\n", win.output().c_str());
      std::exit(1);
    }
    double now = seconds_since(t0), lc = cpu_seconds(roles.launcher), wc = cpu_seconds(roles.web);
    Row r{now,
          pss_mib(roles.launcher),
          pss_mib(roles.web),
          pss_mib(roles.game),
          100 * (lc - launcher_cpu) / (now - last),
          100 * (wc - web_cpu) / (now - last),
          private_mib(roles.launcher),
          private_mib(roles.web)};
    launcher_cpu = lc;
    web_cpu = wc;
    last = now;
    rows.push_back(r);
    std::printf("  console %-6s %5.1f s  PSS launcher %6.1f MiB  web view %6.1f MiB  game %6.1f MiB  "
                "(private: launcher %6.1f, web view %6.1f)  CPU launcher %5.1f %%  web view %5.1f %%\n",
                console_open ? "open" : "closed", r.t, r.launcher_mib, r.web_mib, r.game_mib, r.launcher_private,
                r.web_private, r.launcher_cpu, r.web_cpu);
    std::fflush(stdout);
  }
  win.stop(true, 10);
  return rows;
}

}  // namespace

int main(int argc, char** argv) {
  if (!bench::display_ready("bench_flood")) return 2;
  const int seconds = argc > 1 ? std::max(15, std::atoi(argv[1])) : 60;
  const int rate = argc > 2 ? std::max(100, std::atoi(argv[2])) : 20000;
  const std::string only = argc > 3 ? argv[3] : "";  // "open" or "closed": that run alone
  std::printf("the fixture game writes %d lines/s for %d s\n", rate, seconds);
  for (bool open : {false, true}) {
    if (!only.empty() && only != (open ? "open" : "closed")) continue;
    auto rows = run(open, seconds, rate);
    const Row* base = nullptr;
    for (const auto& r : rows)
      if (!base && r.t >= 10) base = &r;
    if (!base || rows.empty()) continue;
    const Row& end = rows.back();
    double cpu = 0, web = 0;
    for (const auto& r : rows) {
      cpu += r.launcher_cpu;
      web += r.web_cpu;
    }
    cpu /= rows.size();
    web /= rows.size();
    double ours = (end.launcher_mib + end.web_mib) - (base->launcher_mib + base->web_mib);
    // The collector's sawtooth makes two single readings a poor measure: the
    // highest reading of the later half against that of the earlier half.
    auto peak = [&](double from, double to) {
      double m = 0;
      for (const auto& r : rows)
        if (r.t >= from && r.t <= to) m = std::max(m, r.launcher_private + r.web_private);
      return m;
    };
    const double mid = (base->t + end.t) / 2;
    double ours_private = peak(mid, end.t) - peak(base->t, mid);
    double tree = ours + end.game_mib - base->game_mib;
    std::printf("console %s: PSS growth from %.0f s to %.0f s: launcher %+.1f MiB, web view %+.1f MiB, together %+.1f MiB, "
                "game %+.1f MiB, the whole tree %+.1f MiB (goal < 20); CPU, %% of a core: launcher %.1f, web view %.1f, "
                "together %.1f (goal < %d); the launcher's and the web view's private memory, the later half's peak against "
                "the earlier half's: %+.1f MiB\n",
                open ? "open" : "closed", base->t, end.t, end.launcher_mib - base->launcher_mib,
                end.web_mib - base->web_mib, ours, end.game_mib - base->game_mib, tree, cpu, web, cpu + web, open ? 60 : 30,
                ours_private);
    std::fflush(stdout);
  }
  return 0;
}
