#include "game/assets.h"

#include <algorithm>
#include <system_error>
#include <unordered_set>

#include "core/fs_util.h"
#include "core/text.h"
#include "game/safe_path.h"
#include "core/http.h"
#include "core/log.h"
#include "core/instance_json.h"
#include "core/progress.h"
#include "core/services.h"
#include "platform/platform.h"

namespace ostrel::game {

namespace fs = std::filesystem;

namespace {

bool is_sha1_text(std::string_view s) {
  return s.size() == 40 && std::all_of(s.begin(), s.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
         });
}

bool flag(const Json& index, const char* key) {
  auto it = index.find(key);
  return it != index.end() && it->is_boolean() && it->get<bool>();
}

// Who plans the index: the document planned whole (every object, every
// copy), a launch (the objects missing from the store, the copies the index
// asks for) or a repair (every object, no copies).
enum class Reading { Document, Launch, Objects };

// The "hash" text of an entry the plan takes: an object with a hash of two
// characters or more.
const std::string* usable_hash(const Json& v) {
  if (!v.is_object()) return nullptr;
  auto h = v.find("hash");
  if (h == v.end() || !h->is_string() || h->get_ref<const std::string&>().size() < 2) return nullptr;
  return &h->get_ref<const std::string&>();
}

std::string object_relative(const std::string& hash) { return hash.substr(0, 2) + "/" + hash; }

// The "objects" member of an index document, when it is an object.
Json::object_t* object_entries(Json& index) {
  if (!index.is_object()) return nullptr;
  auto objects = index.find("objects");
  if (objects == index.end() || !objects->is_object()) return nullptr;
  return &objects->get_ref<Json::object_t&>();
}

// Checks every path of the entries before anything is planned, in key order,
// so that the first bad entry is the one reported, and marks the first entry
// of each hash among the usable ones. Names are paths only when copies are
// made; they are checked against any root.
Result<std::vector<bool>> first_of_each_hash(const Json::object_t& entries, const fs::path& store,
                                             bool names_are_paths) {
  std::vector<std::pair<const std::string*, uint32_t>> hashes;  // (hash, place among the usable entries)
  for (const auto& [name, v] : entries) {
    const std::string* hash = usable_hash(v);
    if (!hash) continue;
    OSTREL_CHECK(checked_path_inside(store, object_relative(*hash)));
    if (names_are_paths && !path_inside(fs::path("r"), name)) return fail("Недопустимый путь: " + name);
    hashes.emplace_back(hash, static_cast<uint32_t>(hashes.size()));
  }
  std::vector<bool> first(hashes.size(), false);
  std::stable_sort(hashes.begin(), hashes.end(), [](const auto& a, const auto& b) { return *a.first < *b.first; });
  for (size_t i = 0; i < hashes.size(); ++i)
    if (i == 0 || *hashes[i].first != *hashes[i - 1].first) first[hashes[i].second] = true;
  return first;
}

std::optional<uint64_t> size_member(const Json& v) {
  if (auto s = v.find("size"); s != v.end() && s->is_number_unsigned()) return s->get<uint64_t>();
  return std::nullopt;
}

// The plan of an index document, consumed as it is read: each entry goes once
// its object is noted, so that the document is not held beside them. Its
// usable objects are taken in key order (one entry a name); the first entry of
// a hash is the object.
Result<AssetPlan> plan_objects(Json index, const fs::path& assets_root, const std::string& objects_base,
                               Reading reading) {
  const fs::path store = assets_root / "objects";
  AssetPlan plan{AssetObjects(store, objects_base), {}, false, false};
  if (!index.is_object()) return plan;
  plan.map_to_resources = flag(index, "map_to_resources");
  plan.virtual_assets = flag(index, "virtual");
  Json::object_t* entries = object_entries(index);
  if (!entries) return plan;
  const bool only_missing = reading == Reading::Launch;
  const bool copies = reading != Reading::Objects && (plan.map_to_resources || plan.virtual_assets);
  const bool list_copies = copies || reading == Reading::Document;
  OSTREL_TRY(const std::vector<bool> first, first_of_each_hash(*entries, store, copies));
  if (list_copies) plan.copies.reserve(first.size());
  size_t at = 0;
  for (auto it = entries->begin(); it != entries->end(); it = entries->erase(it)) {
    Json& v = it->second;
    const std::string* hash = usable_hash(v);
    if (!hash) continue;
    const bool first_of_hash = first[at++];
    fs::path object = *path_inside(store, object_relative(*hash));  // checked above
    if (list_copies) plan.copies.emplace_back(it->first, object);
    if (!first_of_hash) continue;
    // By its size only: thousands of objects are checked before every launch,
    // and a digest would read each one whole.
    if (only_missing && present_and_right(object, {size_member(v)})) continue;
    plan.objects.add(*hash, size_member(v));
  }
  return plan;
}

}  // namespace

Result<AssetPlan> plan_assets(const Json& index, const fs::path& assets_root, const std::string& objects_base) {
  return plan_objects(index, assets_root, objects_base, Reading::Document);
}

Result<AssetPlan> plan_missing_assets(const fs::path& index_path, const fs::path& assets_root,
                                      const std::string& objects_base) {
  OSTREL_TRY(Json index, read_json_file(index_path));
  return plan_objects(std::move(index), assets_root, objects_base, Reading::Launch);
}

Result<std::optional<AssetObjects>> AssetObjects::read(const fs::path& index_path, const fs::path& assets_root,
                                                       const std::string& objects_base) {
  auto index = read_json_file(index_path);
  if (!index) return std::optional<AssetObjects>{};
  OSTREL_TRY(AssetPlan plan, plan_objects(std::move(*index), assets_root, objects_base, Reading::Objects));
  return std::optional<AssetObjects>(std::move(plan.objects));
}

void AssetObjects::add(std::string_view hash, std::optional<uint64_t> size) {
  hashes_.append(hash);
  ends_.push_back(static_cast<uint32_t>(hashes_.size()));
  sizes_.push_back(size.value_or(0));
  sized_.push_back(size.has_value());
}

std::optional<DownloadJob> AssetObjects::next() {
  if (at_ >= sizes_.size()) return std::nullopt;
  const size_t from = at_ == 0 ? 0 : ends_[at_ - 1];
  const std::string hash = hashes_.substr(from, ends_[at_] - from);
  const std::string relative = object_relative(hash);
  DownloadJob job{sized_[at_] ? std::optional<uint64_t>(sizes_[at_]) : std::nullopt, objects_base_ + "/" + relative,
                  *path_inside(store_, relative)};  // checked when it was noted
  if (is_sha1_text(hash)) job.sha1 = hash;
  ++at_;
  return job;
}

void copy_assets(const AssetPlan& plan, const fs::path& target) {
  for (const auto& [name, object] : plan.copies) {
    auto dest = path_inside(target, name);
    if (!dest) continue;
    std::error_code ec;
    if (fs::is_regular_file(*dest, ec)) continue;  // existing copies are never replaced
    fs::create_directories(dest->parent_path(), ec);
    if (ec) continue;
    // Through a side file: a torn copy would otherwise stay for good.
    fs::path part = *dest;
    part += ".part";
    if (!fs::copy_file(object, part, fs::copy_options::overwrite_existing, ec)) {
      fs::remove(part, ec);
      continue;
    }
    fs::rename(part, *dest, ec);
    if (ec) fs::remove(part, ec);
  }
}

namespace {

// The index is a small document, whatever its size says.
DownloadJob index_job(const VersionProfile& profile, const fs::path& index_path) {
  DownloadJob job{profile.asset_index_size, *profile.asset_index_url, index_path, profile.asset_index_sha1};
  job.max_unsized = kMaxCollectedBody;
  return job;
}

}  // namespace

AssetStage::AssetStage(const fs::path& game_dir, const fs::path& instance_dir, const VersionProfile& profile,
                       DownloadEngine& engine)
    : root_(game_dir / "assets"), instance_dir_(instance_dir), profile_(profile), engine_(engine) {
  if (!valid_file_name(profile.assets)) return;  // the finish reports it
  const fs::path index_path = root_ / "indexes" / (profile.assets + ".json");
  if (profile.asset_index_url && !present_and_right(index_path, {profile.asset_index_size})) {
    index_fetched_ = true;
    index_ = download_one(engine.client(), index_job(profile, index_path), {.trust_size = true});
    if (!index_) return;
  }
  queue_missing();
}

void AssetStage::queue_missing() {
  const fs::path index_path = root_ / "indexes" / (profile_.assets + ".json");
  std::error_code ec;
  if (!fs::is_regular_file(index_path, ec)) return;
  plan_ = plan_missing_assets(index_path, root_, service_url(Service::Resources));
  if (*plan_) objects_ = start_downloads(std::make_unique<AssetObjects>(std::move((*plan_)->objects)), engine_);
}

Result<fs::path> AssetStage::finish(ProgressReporter& progress) {
  if (!valid_file_name(profile_.assets)) return fail("Недопустимый путь: " + profile_.assets);
  if (index_fetched_) progress.emit("assets", "Загрузка индекса ассетов…", 41, 0, 0);
  OSTREL_CHECK(index_);
  if (!plan_) return root_;
  if (!*plan_ && profile_.asset_index_url) {
    // An index of the right size that does not read is fetched again, once.
    progress.emit("assets", "Загрузка индекса ассетов…", 41, 0, 0);
    const fs::path index_path = root_ / "indexes" / (profile_.assets + ".json");
    OSTREL_CHECK(download_one(engine_.client(), index_job(profile_, index_path), {.replacing = true}));
    queue_missing();
  }
  OSTREL_TRY(AssetPlan plan, std::move(*plan_));
  OSTREL_CHECK(report_downloads(objects_, engine_, progress, "assets", "Скачивание ассетов", 42, 85));
  fs::path target;
  if (plan.map_to_resources) {
    target = instance_dir_ / "resources";
  } else if (plan.virtual_assets) {
    target = root_ / "virtual" / profile_.assets;
  } else {
    return root_;
  }
  copy_assets(plan, target);
  return target;
}

Result<fs::path> install_assets(const fs::path& game_dir, const fs::path& instance_dir, const VersionProfile& profile,
                                const HttpClient& client, ProgressReporter& progress) {
  EngineFor engine(client);
  return AssetStage(game_dir, instance_dir, profile, *engine).finish(progress);
}

}  // namespace ostrel::game
