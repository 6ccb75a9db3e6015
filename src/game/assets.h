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

// The objects of an index file each once (the first entry of its hash), in
// key order, given out one at a time and let go as they are: what a repair
// checks, without a record of each held. Every object's path is checked
// before the first is given out, with the errors of plan_assets.
class AssetObjects {
 public:
  // Nothing for a file that is missing or no JSON (a repair fetches the index
  // before it reads it).
  static Result<std::optional<AssetObjects>> read(const std::filesystem::path& index_path,
                                                  const std::filesystem::path& assets_root,
                                                  const std::string& objects_base);
  size_t count() const { return count_; }
  // The next object's download (SHA-1 set when the hash is one), until there are none.
  std::optional<DownloadJob> next();

 private:
  AssetObjects() = default;
  Json index_;
  std::filesystem::path store_;
  std::string objects_base_;
  std::vector<bool> first_;
  size_t count_ = 0;
  size_t at_ = 0;
  Json::object_t::iterator next_;
};

// Copies each object under its name into `target` unless a file is already
// there; failures leave no copy and are not reported.
void copy_assets(const AssetPlan& plan, const std::filesystem::path& target);

// The asset stage of an install. The plan fetches the index when it is
// missing and queues the objects missing from the store on the engine; the
// finish tells of the index download, fetches again (once) an index of the
// right size that does not read, reports the objects (42 to 85), makes the
// copies the index asks for and answers the game-assets folder.
class AssetStage {
 public:
  AssetStage(const std::filesystem::path& game_dir, const std::filesystem::path& instance_dir,
             const VersionProfile& profile, DownloadEngine& engine);
  Result<std::filesystem::path> finish(ProgressReporter& progress);

 private:
  void queue_missing();

  const std::filesystem::path root_;
  const std::filesystem::path instance_dir_;
  const VersionProfile& profile_;
  DownloadEngine& engine_;
  bool index_fetched_ = false;  // the finish still tells of the index download
  Status index_;                // that download's outcome
  std::optional<Result<AssetPlan>> plan_;  // none without an index file; its jobs are the engine's
  StartedDownloads objects_;
};

// The stage run alone.
Result<std::filesystem::path> install_assets(const std::filesystem::path& game_dir,
                                             const std::filesystem::path& instance_dir, const VersionProfile& profile,
                                             const HttpClient& client, ProgressReporter& progress);

}  // namespace ostrel::game
