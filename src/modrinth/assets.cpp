/*
 * Installs one resource or shader pack into its folder of the instance. install_asset settles the
 * folder and the game version before any request, then fetches the project's versions, lets
 * pick_asset_version choose one and downloads that version's primary file. The result names the
 * stored file and the version number.
 */
#include "modrinth/assets.h"

#include "core/http.h"
#include "core/instance_paths.h"
#include "core/json_record.h"
#include "core/text.h"
#include "core/verified_download.h"
#include "core/version_label.h"
#include "modrinth/versions.h"

namespace ostrel::modrinth {

namespace {

// Letter case does not matter, so "Iris" matches too.
bool lists_iris(const Json& v) {
  auto it = v.find("loaders");
  if (it == v.end() || !it->is_array()) return false;
  for (const auto& l : *it)
    if (l.is_string() && lower_ascii(l.get<std::string>()) == "iris") return true;
  return false;
}

// value() throws on anything but an object, hence the check before it. A missing type becomes
// null, which is not "release".
bool is_release(const Json& v) { return v.is_object() && v.value("version_type", Json()) == "release"; }

}  // namespace

OrderedJson InstalledAsset::to_json() const {
  return json_record({
      {"file", file},
      {"version", version},
  });
}

// The result points into versions and lives no longer than it does. For a shader, a beta for Iris
// followed by a release without Iris and a release with it gives the third; without that third
// entry first_release_or_first decides.
const Json* pick_asset_version(const Json& versions, bool shader) {
  if (!versions.is_array() || versions.empty()) return nullptr;
  for (const auto& v : versions)
    if (is_release(v) && (!shader || lists_iris(v))) return &v;
  return first_release_or_first(versions);
}

Result<InstalledAsset> install_asset(const InstanceFolder& where, std::string_view version_label,
                                     std::string_view project_id, std::string_view kind) {
  const char* folder = nullptr;
  if (kind == "resourcepack") folder = "resourcepacks";
  else if (kind == "shader") folder = "shaderpacks";
  else return fail("Неизвестный тип проекта");
  ParsedLabel label = parse_version_label(version_label);
  if (!label.game_version) return fail("Не удалось определить версию игры установки");
  OSTREL_TRY(HttpClient client, http_client());
  OSTREL_TRY(Json versions, modrinth_project_versions(client, project_id, label.game_version));
  const Json* chosen = pick_asset_version(versions, kind == "shader");
  if (!chosen) return fail("нет версии под Minecraft " + *label.game_version);
  auto file = modrinth_primary_file(*chosen);
  if (!file) return fail("у версии нет файла");
  OSTREL_CHECK(download_one(client, {file->size, file->url, where.path() / folder / file->filename, file->sha1},
                            catalogue_file_options()));
  InstalledAsset out;
  out.file = file->filename;
  // The pack is already stored here, so a missing version number leaves the text empty and is no
  // error.
  if (auto it = chosen->find("version_number"); it != chosen->end() && it->is_string())
    out.version = it->get<std::string>();
  return out;
}

}  // namespace ostrel::modrinth
