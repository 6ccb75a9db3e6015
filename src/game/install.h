// The files a launch needs once its profile is known: client jar, libraries
// with natives, assets, the log configuration and Java. Each is a stage: its
// plan queues its downloads on the job's download engine, its finish waits for
// them and reports. Every plan runs first, so the files of all stages come
// side by side, and then every finish in the launch's order, each with its own
// band of progress.
#pragma once
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/download_engine.h"
#include "core/progress.h"
#include "core/result.h"
#include "game/java_detect.h"
#include "game/assets.h"
#include "game/java_runtime.h"
#include "game/logging_config.h"
#include "game/libraries.h"
#include "game/version_profile.h"
#include "platform/target.h"

namespace ostrel::game {

struct InstallRequest {
  std::filesystem::path game_dir;
  std::filesystem::path instance_dir;
  const VersionProfile* profile = nullptr;
  std::optional<std::string> java_path;  // the player's choice
  const platform::Target* target = nullptr;
  JavaSearchPlaces places;
  // Between the client jar and the libraries (the skin pack reads the jar).
  std::function<void(const std::filesystem::path& client_jar)> after_client_jar;
};

struct InstalledGame {
  std::filesystem::path client_jar;
  InstalledLibraries libraries;
  std::filesystem::path game_assets;
  std::optional<std::string> logging_argument;
  JavaChoice java;
};

Result<InstalledGame> install_game_files(const InstallRequest& req, DownloadEngine& engine,
                                         ProgressReporter& progress);

}  // namespace ostrel::game
