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

// Who reads the index: the document planned whole (every object, every
// copy), a launch (the objects missing from the store, the copies the index
// asks for) or a repair (every object, no copies).
enum class Reading { Document, Launch, Repair };

// The plan of an index document. Its usable objects are taken in key order
// (one entry a name), each an object with a "hash" text of two characters or
// more; the first entry of a hash makes its job.
Result<AssetPlan> plan_objects(const Json& index, const fs::path& assets_root, const std::string& objects_base,
                               Reading reading) {
  AssetPlan plan;
  if (!index.is_object()) return plan;
  if (reading != Reading::Repair) {
    plan.map_to_resources = flag(index, "map_to_resources");
    plan.virtual_assets = flag(index, "virtual");
  }
  auto objects = index.find("objects");
  if (objects == index.end() || !objects->is_object()) return plan;
  const bool only_missing = reading == Reading::Launch;
  const bool copies = plan.map_to_resources || plan.virtual_assets;
  const bool list_copies = copies || reading == Reading::Document;
  const fs::path store = assets_root / "objects";
  std::unordered_set<std::string_view> seen;
  for (auto it = objects->begin(); it != objects->end(); ++it) {
    const Json& v = it.value();
    if (!v.is_object()) continue;
    auto h = v.find("hash");
    if (h == v.end() || !h->is_string() || h->get_ref<const std::string&>().size() < 2) continue;
    const std::string& hash = h->get_ref<const std::string&>();
    // In key order, so that the first bad entry is the one reported.
    OSTREL_TRY(fs::path object, checked_path_inside(store, hash.substr(0, 2) + "/" + hash));
    // Names become paths only when copies are made; they are checked against any root.
    if (copies && !path_inside(fs::path("r"), it.key())) return fail("Недопустимый путь: " + it.key());
    if (list_copies) plan.copies.emplace_back(it.key(), object);
    if (!seen.insert(hash).second) continue;
    std::optional<uint64_t> size;
    if (auto s = v.find("size"); s != v.end() && s->is_number_unsigned()) size = s->get<uint64_t>();
    // By its size only: thousands of objects are checked before every launch,
    // and a digest would read each one whole.
    if (only_missing && present_and_right(object, {size})) continue;
    std::optional<std::string> sha1;
    if (is_sha1_text(hash)) sha1 = hash;
    plan.jobs.push_back({size, objects_base + "/" + hash.substr(0, 2) + "/" + hash, std::move(object), std::move(sha1)});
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
  return plan_objects(index, assets_root, objects_base, Reading::Launch);
}

Result<std::optional<AssetPlan>> plan_all_assets(const fs::path& index_path, const fs::path& assets_root,
                                                 const std::string& objects_base) {
  auto index = read_json_file(index_path);
  if (!index) return std::optional<AssetPlan>{};
  OSTREL_TRY(AssetPlan plan, plan_objects(*index, assets_root, objects_base, Reading::Repair));
  return std::optional<AssetPlan>(std::move(plan));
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

EarlyAssets start_assets(const fs::path& game_dir, const VersionProfile& profile, DownloadEngine& engine) {
  EarlyAssets early;
  const fs::path root = game_dir / "assets";
  if (!valid_file_name(profile.assets)) return early;  // the stage reports it
  const fs::path index_path = root / "indexes" / (profile.assets + ".json");
  if (profile.asset_index_url && !present_and_right(index_path, {profile.asset_index_size})) {
    early.index_was_missing = true;
    early.index = download_one(engine.client(), index_job(profile, index_path), {.trust_size = true});
    if (!early.index) return early;
  }
  std::error_code ec;
  if (!fs::is_regular_file(index_path, ec)) return early;
  early.plan = plan_missing_assets(index_path, root, service_url(Service::Resources));
  if (*early.plan) early.objects = start_downloads(std::move((*early.plan)->jobs), engine);
  return early;
}

Result<fs::path> install_assets(const fs::path& game_dir, const fs::path& instance_dir, const VersionProfile& profile,
                                const HttpClient& client, ProgressReporter& progress, EarlyAssets* early) {
  const fs::path root = game_dir / "assets";
  if (!valid_file_name(profile.assets)) return fail("Недопустимый путь: " + profile.assets);
  const fs::path index_path = root / "indexes" / (profile.assets + ".json");
  if (early && !client.engine()) early = nullptr;
  if (early) {
    if (early->index_was_missing) progress.emit("assets", "Загрузка индекса ассетов…", 41, 0, 0);
    OSTREL_CHECK(early->index);
  } else if (profile.asset_index_url && !present_and_right(index_path, {profile.asset_index_size})) {
    progress.emit("assets", "Загрузка индекса ассетов…", 41, 0, 0);
    OSTREL_CHECK(download_one(client, index_job(profile, index_path), {.trust_size = true}));
  }
  std::error_code ec;
  if (!fs::is_regular_file(index_path, ec)) return root;
  Result<AssetPlan> planned = early && early->plan ? std::move(*early->plan)
                                                   : plan_missing_assets(index_path, root, service_url(Service::Resources));
  const bool queued = early && planned.ok();
  if (!planned && profile.asset_index_url) {
    // An index of the right size that does not read is fetched again, once.
    progress.emit("assets", "Загрузка индекса ассетов…", 41, 0, 0);
    OSTREL_CHECK(download_one(client, index_job(profile, index_path), {.replacing = true}));
    planned = plan_missing_assets(index_path, root, service_url(Service::Resources));
  }
  OSTREL_TRY(AssetPlan plan, std::move(planned));
  if (queued) {
    OSTREL_CHECK(report_downloads(early->objects, *client.engine(), progress, "assets", "Скачивание ассетов", 42, 85));
  } else if (!plan.jobs.empty()) {
    OSTREL_CHECK(download_many(std::move(plan.jobs), client, progress, "assets", "Скачивание ассетов", 42, 85));
  }
  fs::path target;
  if (plan.map_to_resources) {
    target = instance_dir / "resources";
  } else if (plan.virtual_assets) {
    target = root / "virtual" / profile.assets;
  } else {
    return root;
  }
  copy_assets(plan, target);
  return target;
}

}  // namespace ostrel::game
