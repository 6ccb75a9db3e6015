// What does the interface cost over a blank page? The real window started with
// OSTREL_BENCH=1 (the embedded interface) and OSTREL_BENCH=blank (a blank
// embedded page), a few times each: the first-paint mark and, after 10 s idle,
// the PSS summed over the launcher and its web view processes.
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

#include "core/json.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using namespace ostrel;

namespace {

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The process and everything it started, by the parents in /proc/*/stat.
std::set<int> process_tree(int root) {
  std::map<int, std::vector<int>> children;
  for (const auto& e : fs::directory_iterator("/proc")) {
    std::string name = e.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(e.path() / "stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 2));
    char state;
    int ppid = 0;
    rest >> state >> ppid;
    children[ppid].push_back(std::stoi(name));
  }
  std::set<int> tree;
  std::vector<int> todo = {root};
  while (!todo.empty()) {
    int p = todo.back();
    todo.pop_back();
    if (!tree.insert(p).second) continue;
    for (int c : children[p]) todo.push_back(c);
  }
  return tree;
}

double pss_mib(const std::set<int>& pids) {
  long kib = 0;
  for (int pid : pids) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string line;
    while (std::getline(in, line))
      if (line.rfind("Pss:", 0) == 0) kib += std::atol(line.c_str() + 4);
  }
  return kib / 1024.0;
}

struct Sample {
  double first_paint_ms = -1, pss_mib = 0;
};

Sample run_once(const std::string& mode, int idle_seconds) {
  test::TempDir home;
  test::ChildProcess win({OSTREL_BIN}, {{"OSTREL_BENCH", mode},
                                         {"HOME", home.path().string()},
                                         {"XDG_CONFIG_HOME", (home / "config").string()},
                                         {"XDG_DATA_HOME", (home / "data").string()},
                                         {"XDG_CACHE_HOME", (home / "cache").string()},
                                         {"APPDATA", std::nullopt}});
  Sample s;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (s.first_paint_ms < 0 && std::chrono::steady_clock::now() < deadline) {
    auto line = win.next_line(1000);
    if (!line) continue;
    Json j = Json::parse(*line, nullptr, false);
    if (j.is_object() && j.value("mark", std::string()) == "first-paint") s.first_paint_ms = j["ms"].get<double>();
  }
  std::this_thread::sleep_for(std::chrono::seconds(idle_seconds));
  s.pss_mib = pss_mib(process_tree(win.pid()));
  win.stop(true, 10);
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("DISPLAY")) {
    std::fputs("bench_ui needs DISPLAY (for example: Xvfb :57 & DISPLAY=:57 bench_ui)\n", stderr);
    return 2;
  }
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const int idle = 10;
  std::map<std::string, std::vector<double>> paint, pss;
  for (int i = 0; i < runs; ++i)
    for (const char* mode : {"blank", "1"}) {
      Sample s = run_once(mode, idle);
      paint[mode].push_back(s.first_paint_ms);
      pss[mode].push_back(s.pss_mib);
      std::printf("run %d %-9s first paint %7.1f ms   PSS %7.1f MiB\n", i + 1, mode[0] == '1' ? "interface" : "blank",
                  s.first_paint_ms, s.pss_mib);
    }
  double fp_ui = median(paint["1"]), fp_blank = median(paint["blank"]);
  double pss_ui = median(pss["1"]), pss_blank = median(pss["blank"]);
  std::printf("\nfirst paint: interface %.1f ms, blank page %.1f ms, ratio %.2f (goal <= 1.20)\n", fp_ui, fp_blank,
              fp_blank > 0 ? fp_ui / fp_blank : 0.0);
  std::printf("PSS after %d s idle: interface %.1f MiB, blank page %.1f MiB, ratio %.2f\n", idle, pss_ui, pss_blank,
              pss_blank > 0 ? pss_ui / pss_blank : 0.0);
  return 0;
}
