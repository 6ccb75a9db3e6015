// The log configuration of a version (`logging.client`): the file goes to
// assets/log_configs/<id>, checked like every game file, and its argument joins
// the JVM arguments so the game's log library runs with it.
#pragma once
#include <filesystem>
#include <optional>
#include <string>

#include "core/result.h"
#include "game/download_many.h"
#include "game/version_profile.h"

namespace ostrel {
class HttpClient;
}

namespace ostrel::game {

// <game dir>/assets/log_configs/<id>; "Недопустимый путь: {}" for an id that is
// not one plain file name.
Result<std::filesystem::path> logging_config_path(const std::filesystem::path& game_dir, const LoggingConfig& c);

// The log configuration's stage of an install. The plan queues the file on the
// engine unless it is in place, absent or its id is no plain file name; the
// finish waits for it and answers the argument with ${path} filled, nothing
// for a version without a log configuration.
class LoggingConfigStage {
 public:
  LoggingConfigStage(const std::filesystem::path& game_dir, const VersionProfile& profile, DownloadEngine& engine);
  Result<std::optional<std::string>> finish();

 private:
  const VersionProfile& profile_;
  DownloadEngine& engine_;
  std::optional<Result<std::filesystem::path>> file_;  // none without a log configuration
  StartedDownloads download_;
};

// The stage run alone.
Result<std::optional<std::string>> install_logging_config(const std::filesystem::path& game_dir,
                                                          const VersionProfile& profile, const HttpClient& client);

}  // namespace ostrel::game
