/*
 * Downloads the requested mods and the projects they require into the instance's mods folder.
 * install_mods works through a queue: an entry without a project id is searched by its cleaned
 * name, a version for the loader and game is chosen, its file is downloaded, and its required
 * dependencies join the end of the queue. The set of handled project ids keeps repeats and
 * dependency cycles from running on. A mod with no usable version is reported as skipped, but a
 * failed search request or download ends the whole call.
 */
#include "modrinth/install_mods.h"

#include <deque>
#include <filesystem>
#include <set>

#include "core/dispatch.h"
#include "core/fs_util.h"
#include "core/http.h"
#include "core/instance_json.h"
#include "core/instance_paths.h"
#include "core/json_record.h"
#include "core/log.h"
#include "core/services.h"
#include "core/text.h"
#include "core/verified_download.h"
#include "core/version_label.h"
#include "game/safe_path.h"
#include "modrinth/api.h"

namespace fs = std::filesystem;

namespace ostrel::modrinth {

namespace {

// An empty project_id means the mod has to be searched by name. dependency marks entries the loop
// added itself.
struct QueueEntry {
  std::string name;
  std::optional<std::string> project_id;
  bool dependency = false;
};

// The hit whose cleaned title or slug is the query, else the first one.
const Json* choose_hit(const Json& hits, const std::string& q) {
  if (hits.empty()) return nullptr;
  // q is cleaned already, so each title is cleaned the same way before the comparison. All titles
  // are tried before any slug: a title match late in the list beats a slug match early in it.
  std::string ql = lower_unicode(q);
  for (const auto& h : hits)
    if (has_text(h, "title") && lower_unicode(clean_mod_query(text_at(h, "title"))) == ql) return &h;
  // "Fabric API" is compared with slugs as "fabric-api".
  std::string slug = ql;
  for (auto& c : slug)
    if (c == ' ') c = '-';
  for (const auto& h : hits)
    if (has_text(h, "slug") && lower_unicode(text_at(h, "slug")) == slug) return &h;
  return &hits.front();
}

}  // namespace

// Items have to be objects, since value() throws on anything else. A projectId that is absent or
// null leaves the field empty, which leads to a search by name.
std::vector<ModRequest> parse_mod_requests(const Json& list) {
  std::vector<ModRequest> out;
  for (const auto& m : list) {
    ModRequest r;
    r.name = m.value("name", "");
    if (auto it = m.find("projectId"); it != m.end() && it->is_string()) r.project_id = it->get<std::string>();
    out.push_back(std::move(r));
  }
  return out;
}

OrderedJson write_install_report(const InstallReport& report) {
  auto installed = [](const auto& m) {
    return json_record({
        {"name", m.name},
        {"projectId", m.project_id},
        {"file", m.file},
        {"dependency", m.dependency},
    });
  };
  auto skipped = [](const auto& s) { return json_record({{"name", s.name}, {"reason", s.reason}}); };
  return json_record({
      {"installed", json_list(report.installed, installed)},
      {"skipped", json_list(report.skipped, skipped)},
      {"modsDir", report.mods_dir},
  });
}

// Cuts at the first "(", drops other punctuation and joins the words with single spaces: "Xaero's
// Minimap: v2 (Fabric)" becomes "Xaero's Minimap v2". Without a bracket the whole name is kept,
// and a name that starts with one becomes empty.
std::string clean_mod_query(std::string_view name) {
  name = name.substr(0, name.find('('));
  std::u32string kept;
  for (char32_t cp : utf8_decode(name))
    if (is_unicode_alnum(cp) || is_white_space(cp) || cp == '&' || cp == '\'' || cp == '+' || cp == '-')
      kept.push_back(cp);
  std::string out;
  for (const auto& w : split_white_space(utf8_encode(kept))) {
    if (!out.empty()) out += ' ';
    out += w;
  }
  return out;
}

std::optional<ModrinthFile> parse_modrinth_file(const Json& version) {
  if (!version.is_object()) return std::nullopt;
  auto files = version.find("files");
  if (files == version.end() || !files->is_array() || files->empty()) return std::nullopt;
  // The first file marked primary wins; with none marked, the first file in the list is taken if
  // it is an object.
  const Json* file = nullptr;
  for (const auto& f : *files)
    if (f.is_object() && f.value("primary", Json()) == true) {
      file = &f;
      break;
    }
  if (!file && files->front().is_object()) file = &files->front();
  if (!file) return std::nullopt;
  if (!has_text(*file, "filename") || !has_text(*file, "url")) return std::nullopt;
  ModrinthFile out;
  // operator[] on a const object needs the key to exist, which the has_text check above has made
  // sure of.
  out.filename = (*file)["filename"].get<std::string>();
  // The name is joined under the mods folder: it must stay one plain name there.
  if (!game::valid_file_name(out.filename) || out.filename.find("..") != std::string::npos)
    return std::nullopt;
  out.url = (*file)["url"].get<std::string>();
  // Size and digests are optional: one that is missing or of another type leaves its field unset,
  // and the file is still accepted.
  if (auto s = file->find("size"); s != file->end() && s->is_number_unsigned()) out.size = s->get<uint64_t>();
  if (const Json* h = json_at(*file, "/hashes/sha1"); h && h->is_string()) out.sha1 = lower_ascii(h->get<std::string>());
  if (const Json* h = json_at(*file, "/hashes/sha512"); h && h->is_string())
    out.sha512 = lower_ascii(h->get<std::string>());
  return out;
}

Result<ModTarget> mod_target(std::string_view label) {
  ParsedLabel p = parse_version_label(label);
  if (!p.game_version) return fail("Не удалось определить версию игры из «" + clipped(label, kQuotedArgumentBytes) + "»");
  ModTarget t;
  switch (p.loader) {
    case LoaderKind::Fabric: t.loader = "fabric"; break;
    case LoaderKind::Forge: t.loader = "forge"; break;
    case LoaderKind::NeoForge: t.loader = "neoforge"; break;
    case LoaderKind::None:
      return fail("В ванильную установку моды не ставятся — выберите установку с Fabric, Forge или NeoForge.");
  }
  t.game_version = *p.game_version;
  return t;
}

Result<InstallReport> install_mods(ProgressReporter& progress, const InstanceFolder& where,
                                   const std::optional<std::string>& instance_name, std::string_view version_label,
                                   const std::vector<ModRequest>& mods) {
  // Comes first, so a label without a game version or a loader is refused before a folder is made
  // or a request sent.
  OSTREL_TRY(ModTarget target, mod_target(version_label));
  const fs::path mods_dir = where.path() / "mods";
  {
    std::error_code ec;
    fs::create_directories(mods_dir, ec);
    if (ec) return fail(io_error_text(mods_dir, ec));
  }
  // The mods go in whether or not the instance's own file could be written.
  if (Status made = ensure_instance_json(where, instance_name ? *instance_name : where.id, version_label); !made)
    diag("instance.json of " + path_text(where.path()) + " not written: " + made.error());
  OSTREL_TRY(HttpClient client, http_client());

  std::deque<QueueEntry> queue;
  for (const auto& m : mods) queue.push_back({m.name, m.project_id, false});
  // Holds project ids and not names, so a mod asked for by name and required by another one is
  // still installed once.
  std::set<std::string> handled;
  InstallReport report;
  report.mods_dir = path_text(mods_dir);
  uint64_t processed = 0;
  // The service takes these fields as JSON lists in text form: 1.20.1 is sent as ["1.20.1"].
  const std::string versions_query = dump_compact(Json::array({target.game_version}));
  const std::string loaders_query = dump_compact(Json::array({target.loader}));
  const std::string no_version = "нет версии под " + target.loader + " " + target.game_version;

  while (!queue.empty()) {
    QueueEntry entry = std::move(queue.front());
    queue.pop_front();
    // Grows as dependencies are found. Three requested mods start at 1/3; if the first adds two
    // dependencies, the second has 1 done and 3 waiting, so it shows 2/5 and 20 percent. It is at
    // least 1, so the division below holds.
    const uint64_t total = processed + queue.size() + 1;
    const std::string step = std::to_string(processed + 1) + "/" + std::to_string(total);
    progress.emit("mods", "Поиск «" + entry.name + "» на Modrinth (" + step + ")…",
                  static_cast<double>(processed * 100 / total), processed, total);
    // Only records the reason and counts the entry; the caller has to continue the loop itself.
    auto skip = [&](std::string reason) {
      report.skipped.push_back({entry.name, std::move(reason)});
      ++processed;
    };

    std::string project_id;
    if (entry.project_id) {
      project_id = *entry.project_id;
    } else {
      std::string q = clean_mod_query(entry.name);
      std::string facets = "[[\"project_type:mod\"],[\"categories:" + target.loader + "\"],[\"versions:" +
                           target.game_version + "\"]]";
      // A failed search returns from install_mods, unlike a failed version request below, which
      // skips just this mod.
      OSTREL_TRY(Json body, get_json(client, api_url("/search", {{"query", q}, {"facets", facets}, {"limit", "5"}})));
      // Static because hits may point at it after this block; an answer without a hit list is
      // treated as one with no hits.
      static const Json kNoHits = Json::array();
      const Json* hits = &kNoHits;
      if (body.is_object())
        if (auto it = body.find("hits"); it != body.end() && it->is_array()) hits = &*it;
      const Json* hit = choose_hit(*hits, q);
      if (!hit || !has_text(*hit, "project_id")) {
        skip("не найден на Modrinth");
        continue;
      }
      project_id = (*hit)["project_id"].get<std::string>();
    }

    // The id is marked before the work, so a project that gets skipped is not tried again. A
    // repeat is counted for the progress but appears in neither list of the report.
    if (!handled.insert(project_id).second) {
      ++processed;
      continue;
    }

    auto resp = get(client, api_url("/project/" + url_encode_component(project_id) + "/version",
                                    {{"loaders", loaders_query}, {"game_versions", versions_query}}));
    if (!resp) {
      skip(resp.error());
      continue;
    }
    // Has to come before body_json, which would turn this status into a plain HTTP error text in
    // place of the "no version" reason.
    if (resp->status == 404) {
      skip(no_version);
      continue;
    }
    auto versions = body_json(*resp);
    if (!versions) {
      skip(versions.error());
      continue;
    }
    if (!versions->is_array()) {
      skip("Modrinth: invalid type: " + unexpected_value_text(*versions) + ", expected a sequence");
      continue;
    }
    if (versions->empty()) {
      skip(no_version);
      continue;
    }
    // The list is not empty here. The first release in the served order is taken, and without a
    // release the first entry of whatever type.
    const Json* chosen = &versions->front();
    for (const auto& v : *versions)
      if (v.is_object() && v.value("version_type", Json()) == "release") {
        chosen = &v;
        break;
      }

    auto file = parse_modrinth_file(*chosen);
    if (!file) {
      skip("у версии нет файла");
      continue;
    }
    // The download counts as half of the entry's share: with 1 of 5 done it shows 30 percent.
    progress.emit("mods", "Скачивание " + file->filename + " (" + step + ")…",
                  (static_cast<double>(processed) + 0.5) * 100.0 / static_cast<double>(total), processed, total);
    // Mods are code the game runs: checked against the published digests when there are any.
    // Its failure is named by its address, as every game file's is.
    OSTREL_CHECK(download_one(client, {file->size, file->url, mods_dir / file->filename, file->sha1, file->sha512},
                              from_catalogue_hosts()));
    report.installed.push_back({entry.name, project_id, file->filename, entry.dependency});

    // Reached only after the mod's own file is stored, so a skipped mod brings in no dependencies.
    if (auto deps = chosen->find("dependencies"); deps != chosen->end() && deps->is_array()) {
      for (const auto& d : *deps) {
        if (!d.is_object() || d.value("dependency_type", Json()) != "required" || !has_text(d, "project_id"))
          continue;
        std::string id = d["project_id"].get<std::string>();
        // The id stands in for the name because the dependency entry is read for nothing else, and
        // it spares the search. Two mods may both queue the same id before it is handled; the
        // insert above drops the second.
        if (!handled.count(id)) queue.push_back({id, id, true});
      }
    }
    ++processed;
  }

  // Written as a fixed 100, which also holds for an empty request, where processed is 0.
  progress.emit("mods", "Готово", 100, processed, processed);
  return report;
}

}  // namespace ostrel::modrinth
