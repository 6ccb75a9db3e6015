// Running a Forge or NeoForge installer in client-install mode: its whole output
// goes to a log for the player, its standard output lines become launch progress,
// and a failed run is explained by one of its last lines.
#pragma once
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace ostrel {
class ProgressReporter;
}

namespace ostrel::loaders {

struct InstallerRun {
  std::filesystem::path java;      // the console Java
  std::filesystem::path jar;
  std::filesystem::path game_dir;  // handed over as --installClient
  std::filesystem::path log;       // created anew
  std::string name;                // "Forge" or "NeoForge"
  uint64_t expected_libraries = 0;
  uint64_t expected_processors = 0;
  std::chrono::milliseconds timeout{0};  // killed after it; 0: no limit
};

Status run_loader_installer(const InstallerRun& run, ProgressReporter& progress);

// Splits a byte stream into lines at "\n" (a trailing "\r" dropped). A line that
// grows past `max_line` bytes is handed on in pieces, so junk without line ends
// cannot fill memory.
class LineSplitter {
 public:
  using Sink = std::function<void(std::string_view line)>;
  explicit LineSplitter(Sink sink, size_t max_line = 64 * 1024) : sink_(std::move(sink)), max_(max_line) {}
  void feed(std::string_view chunk);
  void finish();  // hands on a last line without "\n"

 private:
  void emit();
  Sink sink_;
  size_t max_;
  std::string pending_;
};

// Turns the installer's standard output lines into progress and keeps the last
// six non-empty ones for the failure text.
class InstallerProgress {
 public:
  InstallerProgress(ProgressReporter& progress, std::string name, uint64_t expected_libraries,
                    uint64_t expected_processors);
  void line(std::string_view text);
  // The latest kept line naming an error ("rror", "xception", "ailed"), else the latest.
  // When that is the installers' generic closing line, the line before it that
  // gave the cause (stack frames passed over).
  std::optional<std::string> failure_line() const;

 private:
  ProgressReporter& progress_;
  std::string name_;
  uint64_t expected_libraries_;
  uint64_t expected_processors_;
  uint64_t libraries_ = 0;
  uint64_t processors_ = 0;
  bool processor_phase_ = false;
  std::deque<std::string> window_;
  std::optional<std::string> last_cause_;
  std::optional<std::string> cause_at_close_;
};

}  // namespace ostrel::loaders
