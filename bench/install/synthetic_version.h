// A synthetic game version of realistic shape (thousands of small asset objects,
// dozens of library jars, one large runtime file) served by a local HTTPS
// server, and the launcher's own install steps run on it in-process. Shared by
// bench_install and bench_launch.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/result.h"
#include "install_fixtures.h"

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

}  // namespace ostrel::bench
