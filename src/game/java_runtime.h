// The Java a launch runs on: the player's choice when it fits, else Mojang's
// runtime of the version's component (downloaded into `runtime/` when missing),
// else a fitting Java of the system.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/json.h"
#include "core/result.h"
#include "game/download_many.h"
#include "game/java_detect.h"
#include "game/version_profile.h"
#include "platform/target.h"

namespace ostrel::game {

// Java 8 (or less) asked: only 8; otherwise the asked major or newer.
bool java_fits(uint32_t actual, uint32_t required);

// <game dir>/runtime/<component>/<platform>/<component>
std::filesystem::path runtime_home(const std::filesystem::path& game_dir, const std::string& component,
                                   const platform::Target& target);

struct RuntimePlan {
  std::vector<std::filesystem::path> dirs;
  std::vector<DownloadJob> jobs;
  std::vector<std::filesystem::path> executables;
  std::vector<std::pair<std::filesystem::path, std::string>> links;  // (link, target as written)
};

// Reads a component's file manifest; any path or link that would leave the
// runtime folder fails with "Недопустимый путь: {}" before anything is written.
Result<RuntimePlan> plan_runtime(const Json& manifest, const std::filesystem::path& home);

// Creates the folders, links and execute bits of a plan whose files are in place.
Status finish_runtime(const RuntimePlan& plan, const std::filesystem::path& home);

// A runtime counts as installed only after every file of it was put in place.
bool runtime_complete(const std::filesystem::path& game_dir, const std::string& component,
                      const platform::Target& target);

// Mojang's runtime of the component as the Java stage of an install. When it
// is not complete, the plan fetches its lists, makes its folders and queues its
// files on the engine, a batch whose failure ends no other stage; the finish
// waits for them, reporting 85 to 98, sets the links and execute bits onto
// files that are all in place, and answers the runtime's Java; when the
// runtime fails, the first fitting system Java.
class RuntimeStage {
 public:
  RuntimeStage(const std::filesystem::path& game_dir, const std::string& component, uint32_t required,
               const platform::Target& target, const JavaSearchPlaces& places, DownloadEngine& engine);
  Result<std::filesystem::path> finish(ProgressReporter& progress);

 private:
  Result<std::filesystem::path> installed(ProgressReporter& progress);

  const std::filesystem::path game_dir_;
  const std::string component_;
  const uint32_t required_;
  const platform::Target& target_;
  const JavaSearchPlaces places_;
  DownloadEngine& engine_;
  bool complete_ = false;
  std::string manifest_url_;
  Result<RuntimePlan> plan_ = RuntimePlan{};
  StartedDownloads files_;
};

// The stage run alone.
Result<std::filesystem::path> ensure_java_runtime(const std::filesystem::path& game_dir, const std::string& component,
                                                  uint32_t required, const platform::Target& target,
                                                  const HttpClient& client, ProgressReporter& progress,
                                                  const JavaSearchPlaces& places);

struct JavaChoice {
  std::filesystem::path program;
  std::optional<std::string> note;  // the launch result's `javaNote`
};

// The player's chosen Java when it runs and fits (program set); otherwise an
// empty program and the note that says why Mojang's runtime is used. With a
// `probe_cache` its version is remembered there between launches.
JavaChoice probe_chosen_java(const VersionProfile& profile, const std::optional<std::string>& java_path,
                             const platform::Target& target,
                             const std::optional<std::filesystem::path>& probe_cache = std::nullopt);

Result<JavaChoice> choose_java(const VersionProfile& profile, const std::optional<std::string>& java_path,
                               const std::filesystem::path& game_dir, const platform::Target& target,
                               const HttpClient& client, ProgressReporter& progress, const JavaSearchPlaces& places);

}  // namespace ostrel::game
