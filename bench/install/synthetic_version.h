// A synthetic game version of realistic shape (thousands of small asset objects,
// dozens of library jars, one large runtime file) served by a local HTTPS
// server, and the launcher's own install steps run on it in-process. Shared by
// bench_install and bench_launch.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>
#include <utility>
#include <string>
#include <vector>

#include "core/result.h"
#include "install_fixtures.h"
#include "platform/process.h"

namespace ostrel::bench {

inline constexpr const char* kVersionId = "1.20.1";

struct SyntheticOptions {
  size_t assets = 4000;                   // objects of 1 to 50 KB
  size_t libraries = 60;                  // jars, one of them with natives
  uint64_t runtime_bytes = 100ull << 20;  // the runtime's one large file
  std::string client_jar;                 // the client jar's bytes
  std::string java_program;               // what the runtime's bin/java hands over to
  // The address the documents name the files by (a front before the server);
  // empty: the server's own.
  std::string public_base;
};

// One file a fresh install fetches: where it is served and where it lands,
// relative to the game directory.
struct Fetch {
  test::Served file;
  std::string dest;
};

struct SyntheticVersion {
  std::vector<Fetch> fetches;  // every request a fresh install makes, once each
  uint64_t bytes = 0;
};

SyntheticVersion serve_synthetic_version(test::FileServer& srv, const SyntheticOptions& o);

struct StepTime {
  std::string name;
  double ms = 0;
};

struct InstallRun {
  std::vector<StepTime> steps;
  double total_ms = 0;
  std::string class_path;
  std::filesystem::path java;
};

// The launch's install steps for kVersionId, in the launch's order: version
// JSON, profile, client jar, libraries with natives, assets, Java.
Result<InstallRun> run_install_steps(const std::filesystem::path& game_dir);

// Calls `on_line` for each line the descriptor delivers, until its end.
template <class F>
void each_line(int fd, F on_line) {
  std::string pending;
  char buf[65536];
  for (long n; (n = platform::read_some(fd, buf, sizeof buf)) > 0;) {
    pending.append(buf, static_cast<size_t>(n));
    for (size_t nl; (nl = pending.find('\n')) != std::string::npos; pending.erase(0, nl + 1))
      on_line(std::string_view(pending.data(), nl));
  }
}

// The environment of the real program run for a benchmark: its game folder
// under `home`, its own settings and runtime folders there too.
std::vector<std::pair<std::string, std::string>> program_env(const std::filesystem::path& home);

struct ProgramRun {
  double marked_s = -1;  // when a line of standard error first held the mark
  double wall_s = 0;
  long peak_kib = 0;     // the program's high-water mark of resident memory at the mark
  std::string answer;    // its standard output
};

// `ostrel invoke ARGS…` as a whole process in `home` (with BENCH_CHILD_WRAP
// before it when set), from its start to its end; `on_line` hears each line of
// standard error with the seconds since the start. Its peak is read from its
// own image (VmHWM) when the mark comes: ru_maxrss of a child started by
// vfork counts the parent, and the game it may start is not counted. Fails
// when the program fails or the mark never comes.
Result<ProgramRun> run_program(const std::vector<std::string>& args, const std::filesystem::path& home,
                               std::string_view mark,
                               const std::function<void(std::string_view line, double at_s)>& on_line = {});

}  // namespace ostrel::bench
