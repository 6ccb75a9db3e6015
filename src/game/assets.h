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

// The objects of an index each once (the first entry of its hash), in key
// order, kept as their hashes and sizes alone and made into downloads one at
// a time as they are taken: neither the document nor a job of each object is
// held while they are fetched or checked.
class AssetObjects final : public JobSource {
 public:
  AssetObjects(std::filesystem::path store, std::string objects_base)
      : store_(std::move(store)), objects_base_(std::move(objects_base)) {}
  // Every object of an index file, its paths checked with the errors of
  // plan_assets; nothing for a file that is missing or no JSON (a repair
  // fetches the index before it reads it).
  static Result<std::optional<AssetObjects>> read(const std::filesystem::path& index_path,
                                                  const std::filesystem::path& assets_root,
                                                  const std::string& objects_base);
  // Of a hash already checked to stay inside the store.
  void add(std::string_view hash, std::optional<uint64_t> size);
  // The objects given in all.
  size_t count() const override { return sizes_.size(); }
  bool empty() const { return sizes_.empty(); }
  // The next object's download (SHA-1 set when the hash is one), until there are none.
  std::optional<DownloadJob> next() override;

 private:
  std::filesystem::path store_;
  std::string objects_base_;
  std::string hashes_;          // one after another
  std::vector<uint32_t> ends_;  // where each hash ends in hashes_
  std::vector<uint64_t> sizes_;
  std::vector<bool> sized_;
  size_t at_ = 0;
};

struct AssetPlan {
  AssetObjects objects;  // one per distinct hash
  std::vector<std::pair<std::string, std::filesystem::path>> copies;  // (asset name, object path)
  bool map_to_resources = false;
  bool virtual_assets = false;
};

// Reads an index document: one object a distinct hash, in key order, and every
// (name, object) copy. `objects_base` is the resources service address (no
// trailing "/"). A hash that would leave the object store, or (when copies are
// made) a name that would leave its folder, fails with "Недопустимый путь: {}".
Result<AssetPlan> plan_assets(const Json& index, const std::filesystem::path& assets_root,
                              const std::string& objects_base);

// The index file read the same way as it streams in, neither its text nor a
// tree of it held, checking the store: `objects` holds only
// those missing from it or of another size, `copies` is filled only when
// the index asks for copies. The file's errors are read_json_file's.
Result<AssetPlan> plan_missing_assets(const std::filesystem::path& index_path,
                                      const std::filesystem::path& assets_root, const std::string& objects_base);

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
