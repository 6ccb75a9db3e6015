// Mod loaders for a launch: the installed Fabric, Forge or NeoForge version that
// fits an instance's label, installed when missing (Fabric from its metadata
// service, Forge and NeoForge by running their checksum-checked installer).
#pragma once
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "core/result.h"
#include "core/version_label.h"
#include "game/java_detect.h"
#include "platform/target.h"

namespace ostrel {
class HttpClient;
class ProgressReporter;
}

namespace ostrel::loaders {

// An installer that runs longer is killed.
inline constexpr std::chrono::milliseconds kInstallerTimeout = std::chrono::minutes(15);

struct LoaderRequest {
  LoaderKind kind = LoaderKind::None;
  std::string game_version;                   // from the label
  std::string label;                          // the instance's version label
  std::optional<std::string> loader_version;  // instance.json `loaderVersion`
  std::filesystem::path game_dir;
  HttpClient& client;
  ProgressReporter& progress;                 // the launch's download-progress
  const platform::Target& target = platform::current_target();
  // Where a system Java is looked for when Mojang's runtime cannot be had;
  // from the environment when empty.
  std::optional<game::JavaSearchPlaces> java_places;
  std::chrono::milliseconds installer_timeout = kInstallerTimeout;
};

// The installed version id under `versions` for the request: an installed one
// when it fits (with `loaderVersion` only that exact version), else installed now.
// Progress stages "fabric" (Fabric) and "loader" (Forge, NeoForge).
Result<std::string> ensure_loader_version(const LoaderRequest& req);

}  // namespace ostrel::loaders
