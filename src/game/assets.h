// Game assets: the index named by the profile, the object store by hash, and the
// copies under asset names that old versions read (virtual, map_to_resources).
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/json.h"
#include "core/result.h"
#include "game/download_many.h"
#include "game/version_profile.h"

namespace ostrel::game {

struct AssetPlan {
  std::vector<DownloadJob> jobs;  // one per distinct hash
  std::vector<std::pair<std::string, std::filesystem::path>> copies;  // (asset name, object path)
  bool map_to_resources = false;
  bool virtual_assets = false;
};

// Reads an index document: one job a distinct hash, in key order, and every
// (name, object) copy. `objects_base` is the resources service address (no
// trailing "/"). A hash that would leave the object store, or (when copies are
// made) a name that would leave its folder, fails with "Недопустимый путь: {}".
Result<AssetPlan> plan_assets(const Json& index, const std::filesystem::path& assets_root,
                              const std::string& objects_base);

// The index file read the same way, checking the store: `jobs` holds only
// the objects missing from it or of another size, `copies` is filled only when
// the index asks for copies. The file's errors are read_json_file's.
Result<AssetPlan> plan_missing_assets(const std::filesystem::path& index_path,
                                      const std::filesystem::path& assets_root, const std::string& objects_base);

// Every object of the index file and no copies: what a repair checks. Nothing
// for a file that is missing or no JSON (a repair fetches the index before it
// reads it).
Result<std::optional<AssetPlan>> plan_all_assets(const std::filesystem::path& index_path,
                                                 const std::filesystem::path& assets_root,
                                                 const std::string& objects_base);

// Copies each object under its name into `target` unless a file is already
// there; failures leave no copy and are not reported.
void copy_assets(const AssetPlan& plan, const std::filesystem::path& target);

// The index fetched and the missing objects queued on the job's engine ahead
// of the asset stage, so that they come side by side with the other stages.
struct EarlyAssets {
  bool index_was_missing = false;  // the stage still tells of the index download
  Status index;                    // that download's outcome
  std::optional<Result<AssetPlan>> plan;  // none without an index file
  StartedDownloads objects;
};
EarlyAssets start_assets(const std::filesystem::path& game_dir, const VersionProfile& profile, DownloadEngine& engine);

// The asset step of a launch: answers the game-assets folder. `early`: what
// start_assets began for it on the client's engine.
Result<std::filesystem::path> install_assets(const std::filesystem::path& game_dir,
                                             const std::filesystem::path& instance_dir, const VersionProfile& profile,
                                             const HttpClient& client, ProgressReporter& progress,
                                             EarlyAssets* early = nullptr);

}  // namespace ostrel::game
