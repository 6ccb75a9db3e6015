// Running games. A game started by this process is counted here; every game,
// from whichever launcher process started it, also has a record in its
// instance folder naming its process and that process's start time, so a
// launcher started later (the window closed during a game) still sees it.
// A record counts only while its process is the one it was written for: the
// same start time, read and present, and the same command line (kept as a
// digest). Anything else under the record's name that is a file is stale and
// removed by whoever reads it; what is no file (a folder) is no record for
// any caller and is left alone.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app.h"

namespace ostrel {

// The record's name inside the instance folder.
inline constexpr std::string_view kGameRecordName = ".ostrel-game.json";

struct GameRecord {
  int pid = 0;
  std::string started;  // the process's start time, as the platform tells it
  std::string version;  // the version the game runs; empty while it starts
  // SHA-1 of the process's command line when the record was written; empty in
  // records of launchers that did not write it (see is_live in the source).
  std::string command;
};

// The record of a live game in the folder; a stale or unreadable record is
// removed and nothing answered.
std::optional<GameRecord> live_game_record(const std::filesystem::path& instance_dir);

// Claims the folder for a start by this process: until the game's process
// exists the record names the launcher itself, so a launcher killed before
// the start leaves a stale record only. False when a live record is there.
// Where no record can be written (a read-only folder, a folder in the
// record's place) the start goes on without one.
bool claim_game_record(const std::filesystem::path& instance_dir);
// The started game's process replaces the claim.
void write_game_record(const std::filesystem::path& instance_dir, int pid, std::string_view version);
// Removes the record when it names `pid` (a later start's record stays).
void remove_game_record(const std::filesystem::path& instance_dir, int pid);

// Instance folders of <game directory>/instances with a live record.
std::vector<std::filesystem::path> live_game_folders(const std::filesystem::path& game_dir);

// A game of this process runs, or any instance of the game directory has a live record.
bool any_game_running(App& app, const std::filesystem::path& game_dir);

}  // namespace ostrel
