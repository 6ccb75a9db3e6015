// The exit watcher of a running game: waits for the process, ends the run's
// console threads, writes the statistics, explains a crash and tells the
// interface with `game-exit`, always after the run's last `game-log`.
#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "console/console.h"
#include "core/app.h"
#include "core/json.h"
#include "game/crash_analysis.h"
#include "platform/process.h"

namespace ostrel::game {

struct GameExitEvent {
  std::string instance_id;
  std::string instance_name;
  std::optional<int32_t> code;
  bool crashed = true;
  uint64_t seconds = 0;
  std::string log;
  std::optional<std::string> crash_report;
  std::optional<CrashReason> reason;
};

OrderedJson game_exit_json(const GameExitEvent& e);

// Everything of one started game the watcher owns.
struct GameRun {
  platform::Child child;
  ConsoleRun console;
  std::chrono::steady_clock::time_point started;
  std::filesystem::file_time_type start_time;
  std::string instance_id;
  std::string instance_name;
  std::filesystem::path instance_dir;
  std::string log_path;
  bool discord = false;
  bool hide_vizovide = false;
  KeepAlive hold;  // keeps the headless program alive until the exit is told
};

// The exit code as the interface and instance.json see it: the status as a
// signed 32-bit number; a death by signal as -(128 + signal).
std::optional<int32_t> exit_code_of(const Result<platform::ExitStatus>& waited);

// playTime grows by `seconds` (a stored value that is not a non-negative
// integer counts as 0); lastExitCode is the code or null. Failures are ignored.
void write_exit_statistics(const std::filesystem::path& instance_dir, uint64_t seconds, std::optional<int32_t> code);

// Thread body, one per started game.
void watch_game_exit(App& app, GameRun run);

}  // namespace ostrel::game
