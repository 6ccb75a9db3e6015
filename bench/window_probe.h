// What the window's processes hold and use, read from /proc: the launcher and
// everything it started (web view processes, a game).
#pragma once
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel::bench {

// The window benchmarks need an X display; says so when there is none.
inline bool display_ready(const char* bench) {
  if (std::getenv("DISPLAY")) return true;
  std::fprintf(stderr, "%s needs DISPLAY (for example: Xvfb :57 & DISPLAY=:57 %s)\n", bench, bench);
  return false;
}

inline std::string read_proc(int pid, const char* file) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/" + file);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The fields of /proc/PID/stat after the command name: [0] is the state (field 3).
inline std::vector<std::string> stat_fields(int pid) {
  std::string stat = read_proc(pid, "stat");
  auto close = stat.rfind(')');
  std::vector<std::string> out;
  if (close == std::string::npos) return out;
  std::istringstream rest(stat.substr(close + 2));
  for (std::string f; rest >> f;) out.push_back(f);
  return out;
}

// The process and everything it started, by the parents in /proc/*/stat.
inline std::set<int> process_tree(int root) {
  std::map<int, std::vector<int>> children;
  for (const auto& e : std::filesystem::directory_iterator("/proc")) {
    std::string name = e.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    auto f = stat_fields(std::stoi(name));
    if (f.size() > 1) children[std::stoi(f[1])].push_back(std::stoi(name));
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

// The sum of these fields of smaps_rollup ("Pss:"), in MiB.
inline double rollup_mib(const std::set<int>& pids, std::initializer_list<const char*> fields) {
  long kib = 0;
  for (int pid : pids) {
    std::istringstream in(read_proc(pid, "smaps_rollup"));
    for (std::string line; std::getline(in, line);)
      for (const char* f : fields)
        if (line.rfind(f, 0) == 0) kib += std::atol(line.c_str() + std::string_view(f).size());
  }
  return kib / 1024.0;
}

inline double pss_mib(const std::set<int>& pids) { return rollup_mib(pids, {"Pss:"}); }

// What the processes hold alone: unlike PSS it does not move when other
// programs map or leave the same libraries (a shared machine).
inline double private_mib(const std::set<int>& pids) { return rollup_mib(pids, {"Private_Clean:", "Private_Dirty:"}); }

// CPU seconds (user and system) used so far by these processes.
inline double cpu_seconds(const std::set<int>& pids) {
  static const double tick = static_cast<double>(sysconf(_SC_CLK_TCK));
  double total = 0;
  for (int pid : pids) {
    auto f = stat_fields(pid);
    if (f.size() > 12) total += (std::stoull(f[11]) + std::stoull(f[12])) / tick;  // utime (14), stime (15)
  }
  return total;
}

inline std::string command_name(int pid) {
  std::string comm = read_proc(pid, "comm");
  while (!comm.empty() && comm.back() == '\n') comm.pop_back();
  return comm;
}

}  // namespace ostrel::bench
