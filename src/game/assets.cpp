#include "game/assets.h"

#include <set>
#include <system_error>

#include "core/text.h"
#include "game/safe_path.h"
#include "core/http.h"
#include "core/instance_json.h"
#include "core/progress.h"
#include "core/services.h"

namespace ostrel::game {

namespace fs = std::filesystem;

namespace {

bool is_sha1_text(const std::string& s) {
  if (s.size() != 40) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
  return true;
}

bool flag(const Json& index, const char* key) {
  auto it = index.find(key);
  return it != index.end() && it->is_boolean() && it->get<bool>();
}

}  // namespace

Result<AssetPlan> plan_assets(const Json& index, const fs::path& assets_root, const std::string& objects_base) {
  AssetPlan plan;
  if (!index.is_object()) return plan;
  plan.map_to_resources = flag(index, "map_to_resources");
  plan.virtual_assets = flag(index, "virtual");
  const bool copies = plan.map_to_resources || plan.virtual_assets;
  auto objects = index.find("objects");
  if (objects == index.end() || !objects->is_object()) return plan;
  const fs::path store = assets_root / "objects";
  const std::string store_text = (store / "").string();
  std::set<std::string> seen;
  for (auto it = objects->begin(); it != objects->end(); ++it) {
    const Json& v = it.value();
    if (!v.is_object()) continue;
    auto h = v.find("hash");
    if (h == v.end() || !h->is_string()) continue;
    std::string hash = h->get<std::string>();
    if (hash.size() < 2) continue;
    std::string prefix = hash.substr(0, 2);
    const bool hex = is_sha1_text(hash);
    fs::path object;
    if (hex) {
      object = store_text + prefix + "/" + hash;  // hexadecimal digits stay inside by their nature
    } else {
      OSTREL_TRY(object, checked_path_inside(store, prefix + "/" + hash));
    }
    // Names become paths only when copies are made; they are checked against any root.
    if (copies && !path_inside(fs::path("r"), it.key())) return fail("Недопустимый путь: " + it.key());
    plan.copies.emplace_back(it.key(), object);
    if (!seen.insert(hash).second) continue;
    std::optional<uint64_t> size;
    if (auto s = v.find("size"); s != v.end() && s->is_number_unsigned()) size = s->get<uint64_t>();
    std::optional<std::string> sha1;
    if (hex) sha1 = hash;
    plan.jobs.push_back({size, objects_base + "/" + prefix + "/" + hash, std::move(object), std::move(sha1)});
  }
  return plan;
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

Result<fs::path> install_assets(const fs::path& game_dir, const fs::path& instance_dir, const VersionProfile& profile,
                                const HttpClient& client, ProgressReporter& progress) {
  const fs::path root = game_dir / "assets";
  if (!valid_file_name(profile.assets)) return fail("Недопустимый путь: " + profile.assets);
  const fs::path index_path = root / "indexes" / (profile.assets + ".json");
  if (profile.asset_index_url && !file_present(index_path, profile.asset_index_size)) {
    progress.emit("assets", "Загрузка индекса ассетов…", 41, 0, 0);
    OSTREL_CHECK(download_one({profile.asset_index_size, rebase_url(*profile.asset_index_url), index_path,
                               profile.asset_index_sha1},
                              client));
  }
  std::error_code ec;
  if (!fs::is_regular_file(index_path, ec)) return root;
  OSTREL_TRY(Json index, read_json_file(index_path));
  OSTREL_TRY(AssetPlan plan, plan_assets(index, root, service_url(Service::Resources)));
  OSTREL_CHECK(download_many(std::move(plan.jobs), client, progress, "assets", "Скачивание ассетов", 42, 85));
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
