/*
 * Builds the index and the file list of a pack from an instance and a list of chosen paths, then
 * hands both to write_pack_archive. Versions, names and paths are checked before the slower
 * hashing and network steps. The chosen files in three content folders are hashed and looked up,
 * and those with a complete answer become index entries. Whatever falls out along that path, for
 * whatever reason, ends among the overrides, so a failed lookup costs pack size and not content.
 */
#include "export/mrpack_export.h"

#include <filesystem>
#include <map>
#include <optional>
#include <unordered_set>

#include "core/digest.h"
#include "core/http.h"
#include "core/instance_json.h"
#include "core/instance_paths.h"
#include "export/archive.h"
#include "core/text.h"
#include "core/version_label.h"
#include "export/preview.h"
#include "modrinth/api.h"
#include "modrinth/versions.h"
#include "mrpack/pack_archive.h"

namespace fs = std::filesystem;

namespace ostrel::exporter {

namespace {

// A chosen file that may become a download. The path is relative to the instance, and the hash is
// both the lookup key and the way to find the file within the version that comes back.
struct Candidate {
  fs::path rel;
  std::string sha1;
};

// The default "unknown" is outside the three values env_side_value accepts, so a side left at it
// turns into the caller's fallback.
struct Sides {
  std::string client = "unknown";
  std::string server = "unknown";
};

std::string string_or(const Json& o, const char* key, std::string fallback) {
  return modrinth::has_text(o, key) ? o.at(key).get<std::string>() : fallback;
}

// The empty path is tested first because dereferencing begin() of an empty path is undefined.
std::string first_component(const fs::path& rel) { return rel.begin() == rel.end() ? "" : rel.begin()->string(); }

// Maps project ids to their declared sides for the versions found by hash. It returns an empty map
// when no version names a project or the request fails; write_mrpack then uses its own defaults,
// so this lookup cannot fail an export.
std::map<std::string, Sides> project_sides(const HttpClient& client, const std::map<std::string, Json>& known) {
  std::vector<std::string> ids;
  for (const auto& [hash, v] : known)
    if (modrinth::has_text(v, "project_id")) ids.push_back(v["project_id"].get<std::string>());
  std::map<std::string, Sides> out;
  if (ids.empty()) return out;
  auto projects = modrinth::modrinth_projects(client, ids);
  if (!projects) return out;
  for (const auto& p : *projects)
    out[string_or(p, "id", "unknown")] = {string_or(p, "client_side", "unknown"),
                                           string_or(p, "server_side", "unknown")};
  return out;
}

}  // namespace

// A key that is absent or holds something other than text gives an empty string, so this never
// throws on a wrong type. Whether an empty value is acceptable is left to write_mrpack.
ExportMeta parse_export_meta(const Json& record) {
  auto text = [&](const char* key) {
    auto it = record.find(key);
    return it != record.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  return {text("name"), text("version"), text("summary"), text("author")};
}

// The match is exact and case-sensitive: "optional" comes back as it is, while "unknown" or
// "Required" gives the fallback.
std::string env_side_value(std::string_view side, std::string_view fallback) {
  if (side == "required" || side == "optional" || side == "unsupported") return std::string(side);
  return std::string(fallback);
}

// Both texts are trimmed before they are tested, so an author of spaces counts as none. For
// example, "Fast pack" and " Team " give "Fast pack — by Team". Two blank texts give an empty
// string, which makes write_mrpack leave the key out.
std::string compose_summary(std::string_view summary_raw, std::string_view author_raw) {
  std::string summary = trim_unicode(summary_raw);
  std::string author = trim_unicode(author_raw);
  if (author.empty()) return summary;
  return summary.empty() ? "by " + author : summary + " — by " + author;
}

Result<ExportSummary> write_mrpack(ProgressReporter& progress, const InstanceFolder& where, std::string_view dest,
                                   const ExportMeta& meta, const std::vector<std::string>& include) {
  const fs::path instance = where.path();
  OSTREL_TRY(Json inst, read_json_file(instance / "instance.json"));
  // An instance file whose top level is not an object gives an empty label here.
  const std::string label = inst.is_object() ? modrinth::text_at(inst, "version") : std::string();
  ParsedLabel parsed = parse_version_label(label);
  if (!parsed.game_version) return fail("Не удалось определить версию игры установки");

  Json deps = Json::object();
  deps["minecraft"] = *parsed.game_version;
  if (parsed.loader != LoaderKind::None) {
    std::optional<std::string> loader_version;
    // A blank version is as good as none: our own import refuses it.
    if (modrinth::has_text(inst, "loaderVersion") && !trim_unicode(inst["loaderVersion"].get<std::string>()).empty())
      loader_version = trim_unicode(inst["loaderVersion"].get<std::string>());
    else
      loader_version = loader_version_from_version_id(where.game_dir, label);
    if (!loader_version)
      return fail("Версия загрузчика ещё неизвестна: запустите эту установку один раз, и экспорт заработает.");
    // The last branch takes every loader other than Fabric and Forge, so a new LoaderKind would be
    // written as "neoforge" until it gets its own case.
    const char* key = parsed.loader == LoaderKind::Fabric ? "fabric-loader"
                      : parsed.loader == LoaderKind::Forge ? "forge"
                                                           : "neoforge";
    deps[key] = *loader_version;
  }

  const std::string name = trim_unicode(meta.name);
  const std::string version = trim_unicode(meta.version);
  if (name.empty() || version.empty()) return fail("Укажите название и версию сборки");

  OSTREL_TRY(fs::path final_path, checked_pack_path(dest));
  // An item named twice, or inside a folder also chosen, is packed once; each
  // kept item stays at its first place in the list.
  std::vector<fs::path> named;
  // Holds every accepted path in generic form, with forward slashes. It removes duplicates now and
  // answers the parent test below, so it must be complete before that second pass starts: a folder
  // may be listed after a file inside it.
  std::unordered_set<std::string> keys;
  for (const auto& item : include) {
    auto rel = mrpack::zip_entry_relative_path(item);
    if (!rel) return fail("Недопустимый путь: " + item);
    // The entry itself is examined, not the target of a link, so a link whose target is missing
    // still counts as present.
    std::error_code ec;
    (void)fs::symlink_status(instance / *rel, ec);
    if (ec) continue;  // gone since the preview
    if (keys.insert(rel->generic_string()).second) named.push_back(std::move(*rel));
  }
  std::vector<fs::path> selected;
  for (auto& rel : named) {
    const std::string key = rel.generic_string();
    bool inside_chosen = false;
    // Tests each proper parent of the path, shortest first. For "config/a/b.json" the lookups are
    // "config" and then "config/a"; the full path is left out because it is in the set itself and
    // would always match.
    for (size_t slash = key.find('/'); slash != std::string::npos && !inside_chosen; slash = key.find('/', slash + 1))
      inside_chosen = keys.count(key.substr(0, slash)) > 0;
    if (!inside_chosen) selected.push_back(std::move(rel));
  }
  // The pack must not end up inside itself.
  for (const auto& rel : selected)
    if (lies_within(final_path.parent_path(), instance / rel) || lies_within(final_path, instance / rel))
      return fail("Сохраните сборку вне папок, которые в неё входят: " + path_text(final_path));

  progress.emit("hash", "Сверка файлов с Modrinth…", 2, 0, 0);

  std::vector<Candidate> candidates;
  for (const auto& rel : selected) {
    // Lower-cased for this test only, so "Mods" is hashed as well; the candidate keeps the path as
    // it was chosen.
    const std::string top = lower_unicode(first_component(rel));
    if (top != "mods" && top != "resourcepacks" && top != "shaderpacks") continue;
    std::error_code ec;
    // A folder, such as an unpacked resource pack, has no single hash to look up, so it stays out
    // of the candidates and is packed as an override.
    if (!fs::is_regular_file(instance / rel, ec)) continue;
    if (auto h = sha1_file_hex(instance / rel)) candidates.push_back({rel, *h});
  }

  OSTREL_TRY(HttpClient client, http_client());
  std::map<std::string, Json> known;
  if (!candidates.empty()) {
    std::vector<std::string> hashes;
    for (const auto& c : candidates) hashes.push_back(c.sha1);
    // Without an answer every file is simply copied into the pack.
    if (auto answer = modrinth::modrinth_lookup_by_sha1(client, hashes)) known = std::move(answer).value();
  }
  const auto sides = project_sides(client, known);

  Json files = Json::array();
  // Records which selected files got an index entry. Each continue in the loop below leaves its
  // file out of this set, and that alone sends the file to the overrides.
  std::unordered_set<std::string> downloads;  // by generic path
  for (const auto& c : candidates) {
    auto v = known.find(c.sha1);
    if (v == known.end() || !v->second.is_object()) continue;
    // A version can publish several files, so the one with our SHA-1 is picked: its URL and
    // SHA-512 must describe the same bytes as the file in the instance. The pointer refers into
    // known, which must stay unchanged while it is in use.
    const Json* match = nullptr;
    if (auto fl = v->second.find("files"); fl != v->second.end() && fl->is_array())
      for (const auto& f : *fl)
        if (json_string_at(f, "/hashes/sha1") == c.sha1) {
          match = &f;
          break;
        }
    if (!match || !modrinth::has_text(*match, "url")) continue;
    const Json* sha512 = json_at(*match, "/hashes/sha512");
    if (!sha512 || !sha512->is_string()) continue;

    // These defaults apply when the project was not found. A mod then gets "required" for the
    // server, whereas a found project with an unknown server side gets "optional" from the
    // fallback below.
    Sides s{"required", "required"};
    if (auto it = sides.find(modrinth::text_at(v->second, "project_id")); it != sides.end()) s = it->second;
    Json env{{"client", env_side_value(s.client, "required")},
             {"server", first_component(c.rel) == "mods" ? env_side_value(s.server, "optional") : "unsupported"}};
    uint64_t size = 0;
    // The published size is used only when it is an unsigned number; otherwise the local file is
    // measured, which gives 0 if it cannot be read.
    if (auto sz = match->find("size"); sz != match->end() && sz->is_number_unsigned())
      size = sz->get<uint64_t>();
    else
      size = file_size_or_zero(instance / c.rel);
    files.push_back(Json{{"downloads", Json::array({(*match)["url"]})},
                         {"env", env},
                         {"fileSize", size},
                         {"hashes", {{"sha1", c.sha1}, {"sha512", *sha512}}},
                         {"path", pack_path_text(c.rel)}});
    downloads.insert(c.rel.generic_string());
  }

  PackContents contents;
  contents.index = Json{{"dependencies", deps}, {"files", files}, {"formatVersion", 1}, {"game", "minecraft"},
                        {"name", name},         {"versionId", version}};
  if (std::string summary = compose_summary(meta.summary, meta.author); !summary.empty())
    contents.index["summary"] = summary;
  contents.downloads = files.size();
  // Completes the split: a selected path is either in the index or here, so nothing is packed
  // twice or lost.
  for (const auto& rel : selected)
    if (!downloads.count(rel.generic_string())) contents.overrides.push_back(rel);
  return write_pack_archive(dest, contents, instance, progress);
}

}  // namespace ostrel::exporter
