// The game start: the child process in the instance folder with its priority,
// the console threads, the statistics, the window and the Discord presence,
// then the exit watcher. Once the process has started nothing fails any more.
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/app.h"
#include "core/result.h"
#include "game/launch_request.h"
#include "platform/process.h"

namespace ostrel {
class ProgressReporter;
}

namespace ostrel::game {

struct GameStart {
  const LaunchRequest* request = nullptr;
  std::filesystem::path instance_dir;
  std::string version_id;
  std::filesystem::path java;
  std::optional<std::string> java_note;
  std::vector<std::string> args;
  std::string player_name;
  bool account = false;        // a Microsoft account ("лицензия,") or offline
  std::string access_token;    // masked in the launcher's own lines
  std::string backup_note;
  std::string skin_note;
  ProgressReporter* progress = nullptr;  // the launch's; a plain download-progress one when absent
};

platform::ProcessPriority process_priority(Priority p);

// "Игра этой установки уже запущена…" while a game of that instance folder
// runs or starts. The launch can ask early, before its downloads.
Status check_instance_free(App& app, const std::filesystem::path& instance_dir);
// Marks the folder as running, in this process and in the folder's game
// record (see core/running_games.h); fails as check_instance_free.
Status claim_instance_run(App& app, const std::filesystem::path& instance_dir);
// Ends the mark; the record goes when it names `pid` (the claim's own, or the game's).
void release_instance_run(App& app, const std::filesystem::path& instance_dir, int pid = platform::current_pid());
// Ids of the instances of the game directory whose game runs, from any launcher process.
std::vector<std::string> running_instance_ids(App& app, const std::filesystem::path& game);

// The last step of a launch.
Result<LaunchResult> start_game(App& app, const GameStart& start);

}  // namespace ostrel::game
