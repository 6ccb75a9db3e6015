/*
 * Chooses, downloads and reports the files of a CurseForge project. install_curseforge turns the
 * version label and kind into a filter and a target folder, then works through a stack of project
 * ids: each is listed, its best file picked, made into a job and downloaded, and a mod's required
 * dependencies are pushed for later rounds. Before the loop a problem ends the call, except a
 * failure to write instance.json; inside it many problems only add a line to the report's skipped
 * list.
 */
#include "curseforge/install.h"

#include <algorithm>
#include <set>
#include <utility>

#include "core/instance_json.h"
#include "core/instance_paths.h"
#include "core/log.h"
#include "core/services.h"
#include "core/text.h"
#include "core/verified_download.h"
#include "core/version_label.h"
#include "game/safe_path.h"
#include "curseforge/api.h"
#include "mrpack/pack_archive.h"

namespace fs = std::filesystem;

namespace ostrel::curseforge {

namespace {

constexpr size_t kMaxProjects = 40;

// A missing or unreadable type ranks as 3, level with alpha, so such a file never beats a release
// or beta.
uint64_t rank(const Json& f) { return unsigned_at(f, "releaseType").value_or(3); }

std::string file_date(const Json& f) { return f.is_object() ? json_string_at(f, "/fileDate") : std::string(); }

// One name inside the target folder, never a path: the API's text becomes a
// file name on disk.
bool plain_file_name(const std::string& name) {
  // Refuses both kinds of slash on every platform, and any "..", even inside a name such as
  // "mod..jar".
  if (!game::valid_file_name(name) || name.find('/') != std::string::npos || name.find('\\') != std::string::npos ||
      name.find("..") != std::string::npos)
    return false;
  auto rel = mrpack::zip_entry_relative_path(name);
  // The parsed path must be a single component and spell exactly the same text, so a name that the
  // path parser would alter is refused as well.
  return rel && std::distance(rel->begin(), rel->end()) == 1 && rel->string() == name;
}

}  // namespace

std::vector<uint64_t> curseforge_required_deps(const Json& deps) {
  std::vector<uint64_t> out;
  if (!deps.is_array()) return out;
  for (const auto& d : deps) {
    if (!d.is_object()) continue;
    auto rel = d.find("relationType");
    if (rel == d.end() || !rel->is_number_integer() || rel->get<int64_t>() != 3) continue;
    if (auto id = unsigned_at(d, "modId")) out.push_back(*id);
  }
  return out;
}

std::optional<CurseForgeFile> curseforge_pick_file(const Json& e) {
  auto id = unsigned_at(e, "id");
  // An element that is no object also stops here, because unsigned_at yields nothing for it; the
  // find calls below rely on that.
  if (!id) return std::nullopt;
  auto name = e.find("fileName");
  if (name == e.end() || !name->is_string()) return std::nullopt;
  CurseForgeFile f;
  f.id = *id;
  f.file_name = name->get<std::string>();
  if (!plain_file_name(f.file_name)) return std::nullopt;
  // An address on any other host is dropped as if absent, so curseforge_download_job later reports
  // the file as Blocked.
  if (auto u = e.find("downloadUrl"); u != e.end() && u->is_string() && is_curseforge_cdn_url(u->get<std::string>()))
    f.download_url = u->get<std::string>();
  if (auto hs = e.find("hashes"); hs != e.end() && hs->is_array()) {
    for (const auto& h : *hs) {
      if (!h.is_object()) continue;
      auto algo = h.find("algo");
      // Algorithm 1 is the SHA-1 entry. The first such entry settles the matter: if its value is
      // no string, `sha1` stays empty.
      if (algo == h.end() || !algo->is_number_integer() || algo->get<int64_t>() != 1) continue;
      if (auto v = h.find("value"); v != h.end() && v->is_string()) f.sha1 = lower_ascii(v->get<std::string>());
      break;
    }
  }
  f.file_length = unsigned_at(e, "fileLength");
  if (auto d = e.find("dependencies"); d != e.end()) f.dependencies = curseforge_required_deps(*d);
  return f;
}

bool curseforge_file_order(const Json& a, const Json& b) {
  uint64_t ra = rank(a), rb = rank(b);
  if (ra != rb) return ra < rb;
  // Compares the dates as text, which follows time as long as they share one ISO 8601 form. A file
  // without a date comes last within its release type.
  return file_date(a) > file_date(b);
}

Result<std::optional<CurseForgeFile>> curseforge_list_files(const HttpClient& client, const std::string& key,
                                                            uint64_t project_id,
                                                            const std::optional<std::string>& game_version,
                                                            std::optional<uint32_t> loader_type) {
  QueryPairs q = {{"pageSize", "50"}};
  if (game_version) q.emplace_back("gameVersion", *game_version);
  if (loader_type) q.emplace_back("modLoaderType", std::to_string(*loader_type));
  OSTREL_TRY(Json answer, curseforge_get(client, key, "/mods/" + std::to_string(project_id) + "/files", q));
  std::vector<Json> files;
  if (answer.is_object())
    if (auto d = answer.find("data"); d != answer.end() && d->is_array())
      for (const auto& f : *d) {
        bool server_pack = f.is_object() && f.contains("isServerPack") && f["isServerPack"].is_boolean() &&
                           f["isServerPack"].get<bool>();
        if (!server_pack) files.push_back(f);
      }
  // Being stable, the sort leaves files with equal type and date in the order CurseForge sent
  // them.
  std::stable_sort(files.begin(), files.end(), curseforge_file_order);
  if (files.empty()) return std::optional<CurseForgeFile>();
  return curseforge_pick_file(files.front());
}

Result<DownloadJob> curseforge_download_job(const CurseForgeFile& file, const fs::path& dest) {
  if (!file.download_url)
    return fail(ErrorKind::Blocked, "автор разрешил скачивать «" + file.file_name + "» только с сайта CurseForge");
  return DownloadJob{file.file_length, *file.download_url, dest, file.sha1};
}

Result<modrinth::InstallReport> install_curseforge(const InstanceFolder& where, std::string_view instance_name,
                                                   std::string_view version, std::string_view project_id_text,
                                                   std::string_view kind) {
  OSTREL_TRY(std::string key, curseforge_api_key());
  auto project_id = parse_project_id(project_id_text);
  if (!project_id) return fail("Некорректный id проекта");
  ParsedLabel label = parse_version_label(version);
  if (!label.game_version) return fail("Не удалось определить версию игры из «" + std::string(version) + "»");
  const std::string& game = *label.game_version;

  std::optional<uint32_t> loader;
  const char* folder = nullptr;
  if (kind == "mod") {
    folder = "mods";
    // The numbers are CurseForge's modLoaderType values. Only mods set one; resource packs and
    // shaders are listed without a loader filter.
    switch (label.loader) {
      case LoaderKind::Fabric: loader = 4; break;
      case LoaderKind::Forge: loader = 1; break;
      case LoaderKind::NeoForge: loader = 6; break;
      case LoaderKind::None: return fail("Моды ставятся в установку с Fabric, Forge или NeoForge");
    }
  } else if (kind == "resourcepack") {
    folder = "resourcepacks";
  } else if (kind == "shader") {
    folder = "shaderpacks";
  } else {
    return fail("Неизвестный тип проекта");
  }

  const fs::path dir = where.path();
  std::error_code ec;
  // The files go in whether or not the instance's own file could be written.
  if (!fs::is_regular_file(dir / "instance.json", ec))
    if (Status made = ensure_instance_json(where, instance_name, version); !made)
      diag("instance.json of " + path_text(dir) + " not written: " + made.error());
  const fs::path target = dir / folder;
  modrinth::InstallReport report;
  report.mods_dir = path_text(target);

  OSTREL_TRY(HttpClient client, http_client());
  // Pairs of project id and whether it came in as a dependency. The last one pushed is taken
  // first, so with dependencies A and B, B and everything it requires are handled before A.
  std::vector<std::pair<uint64_t, bool>> stack = {{*project_id, false}};
  std::set<uint64_t> taken;
  const std::string no_version = "нет версии под Minecraft " + game;
  while (!stack.empty()) {
    auto [id, dependency] = stack.back();
    stack.pop_back();
    // Ids are recorded before any work, so two mods that require each other end the loop instead
    // of repeating it. Skipped projects count towards the limit too: the 41st distinct id makes
    // the size 41 and is passed over without a report line.
    if (!taken.insert(id).second || taken.size() > kMaxProjects) continue;

    OSTREL_TRY(std::optional<CurseForgeFile> file, curseforge_list_files(client, key, id, game, loader));
    // A pack or shader with no file listed for this game version is looked up again without the
    // filter. Mods get no second try, since they depend on the exact game and loader.
    if (!file && kind != "mod") {
      OSTREL_TRY(file, curseforge_list_files(client, key, id, std::nullopt, std::nullopt));
    }
    if (!file) {
      if (!dependency) return fail(no_version);
      report.skipped.push_back({"CurseForge #" + std::to_string(id), no_version});
      continue;
    }
    const fs::path dest = target / file->file_name;
    // A dependency already on disk under this name is left as it is: not downloaded, not reported,
    // and its own dependencies are not followed. The requested project goes on to the download
    // even when its file exists.
    if (dependency && fs::is_regular_file(dest, ec)) continue;

    auto job = curseforge_download_job(*file, dest);
    Status s = job ? download_one(client, std::move(*job), published_file_options()) : Status(std::move(job).take_error());
    // Blocked is fatal for the requested project, as nothing can be installed, but a blocked
    // dependency is only listed so that the rest goes on.
    if (!s && s.kind() == ErrorKind::Blocked) {
      if (!dependency) return std::move(s).take_error();
      report.skipped.push_back({file->file_name, "автор разрешил скачивание только с сайта CurseForge"});
      continue;
    }
    // Any other download failure, the requested project's included, is listed as skipped and the
    // call still succeeds. The `continue` also keeps that mod's dependencies from being queued.
    if (!s) {
      report.skipped.push_back({file->file_name, s.error()});
      continue;
    }
    report.installed.push_back({file->file_name, std::to_string(id), file->file_name, dependency});
    if (kind == "mod")
      for (uint64_t dep : file->dependencies) stack.emplace_back(dep, true);
  }
  return report;
}

}  // namespace ostrel::curseforge
