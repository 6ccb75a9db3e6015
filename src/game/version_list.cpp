/*
 * Builds the version list shown to the user. list_versions downloads the manifest and refreshes
 * the copy in the game directory; when the download fails it reads that copy instead and marks the
 * answer as offline. From there both routes are the same: each entry of the manifest passes
 * through parse_manifest_version, which also looks on disk to see whether the version is
 * installed.
 */
#include "game/version_list.h"

#include <system_error>

#include "core/fs_util.h"
#include "core/http.h"
#include "core/instance_json.h"
#include "core/json_record.h"
#include "core/services.h"
#include "game/safe_path.h"
#include "game/version_profile.h"

namespace ostrel::game {

namespace fs = std::filesystem;

OrderedJson VersionEntry::to_json() const {
  return json_record({
      {"id", id},
      {"kind", kind},
      {"releaseTime", release_time},
      {"installed", installed},
  });
}

std::string latest_version_id(const Json& manifest, const std::string& kind) {
  const Json* v = json_at(manifest, "/latest/" + kind);
  return v && v->is_string() ? v->get<std::string>() : std::string();
}

// An entry without a string id yields nothing and is left out of the list; a missing type counts
// as "release" and a missing release time stays empty.
std::optional<VersionEntry> parse_manifest_version(const fs::path& game_dir, const Json& entry) {
  if (!entry.is_object()) return std::nullopt;
  const Json* id = json_at(entry, "/id");
  if (!id || !id->is_string()) return std::nullopt;
  VersionEntry e;
  e.id = id->get<std::string>();
  e.kind = json_string_at(entry, "/type", "release");
  if (const Json* t = json_at(entry, "/releaseTime"); t && t->is_string()) e.release_time = t->get<std::string>();
  std::error_code ec;
  // The id is checked before it becomes part of a path. Installed means that the version's JSON is
  // there; the jar is not looked at.
  e.installed = valid_version_id(e.id) && fs::is_regular_file(version_json_path(game_dir, e.id), ec);
  return e;
}

Result<Json> fetch_version_manifest(const HttpClient& client) {
  const std::string url = service_url(Service::MojangMeta) + "/mc/game/version_manifest_v2.json";
  return get_json(client, url, 3);
}

Result<OrderedJson> list_versions(const fs::path& game_dir, const HttpClient& client) {
  const fs::path cache = game_dir / kVersionManifestCache;
  bool offline = false;
  Json manifest;
  auto fetched = fetch_version_manifest(client);
  if (fetched) {
    manifest = std::move(fetched).value();
    std::error_code ec;
    // On a first run the folder may not exist yet. An error here is dropped, since the fetched
    // list can be shown without a cache.
    fs::create_directories(game_dir, ec);
    (void)write_file_atomic(cache, dump_compact(manifest));  // an old cache is no failure
  } else {
    auto cached = read_json_file(cache);
    if (!cached) return fetched.reworded("Нет связи с Mojang и нет сохранённого списка версий (" + fetched.error() + ")");
    manifest = std::move(cached).value();
    offline = true;
  }
  OrderedJson versions = OrderedJson::array();
  if (const Json* list = json_at(manifest, "/versions"); list && list->is_array())
    for (const auto& v : *list)
      if (auto e = parse_manifest_version(game_dir, v)) versions.push_back(e->to_json());
  return json_record({
      {"latestRelease", latest_version_id(manifest, "release")},
      {"latestSnapshot", latest_version_id(manifest, "snapshot")},
      {"versions", std::move(versions)},
      {"offline", offline},
  });
}

}  // namespace ostrel::game
