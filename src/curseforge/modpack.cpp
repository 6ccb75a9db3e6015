/*
 * Imports a CurseForge modpack into a new instance folder: the pack archive is downloaded, its
 * manifest decoded and checked, and only then is the folder made and filled. Two bulk queries
 * describe the files, projects first, because a project's class picks the folder of its files; the
 * resulting jobs then run in parallel. The steps after the archive download whose failure ends the
 * import sit in one lambda, so a single place behind it removes the archive and, on failure, the
 * new folder. Name, icon and instance.json follow, and trouble with the icon or instance.json does
 * not fail the import.
 */
#include "curseforge/modpack.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "core/json_record.h"
#include "core/parallel_jobs.h"
#include "core/download_engine.h"
#include "core/verified_download.h"
#include "core/fs_util.h"
#include "core/http.h"
#include "core/instance_json.h"
#include "core/instance_paths.h"
#include "core/progress.h"
#include "core/services.h"
#include "core/text.h"
#include "core/version_label.h"
#include "curseforge/api.h"
#include "curseforge/install.h"
#include "curseforge/manifest.h"
#include "mrpack/import.h"
#include "mrpack/mrpack_index.h"
#include "mrpack/pack_archive.h"
#include "platform/process.h"

namespace fs = std::filesystem;

namespace ostrel::curseforge {

namespace {

constexpr size_t kParallelDownloads = 6;
// Ids sent in one bulk request; in_slices cuts longer lists.
constexpr size_t kBulkSlice = 200;
// 64 MiB, the limit for manifest.json, which is read into memory as one string.
constexpr uint64_t kMaxManifestBytes = 64ull << 20;

// What the bulk project query tells about a project. A project without a class counts as a mod, so
// its files still get a folder.
struct ProjectInfo {
  uint64_t class_id = kClassMods;
  std::string page;
  std::string name;
};

// An error names this many missing files and only counts the rest: 13 missing give ten names and
// "и ещё 3".
constexpr size_t kNamedMissing = 10;

struct Job {
  CurseForgeFile file;
  fs::path dest;
};

std::string files_label(uint64_t done, uint64_t total) {
  return "Скачивание файлов сборки (" + std::to_string(done) + "/" + std::to_string(total) + ")…";
}

// Calls `each` on consecutive parts of the list: 450 ids give 200, 200 and 50. An empty list makes
// no call, and the first failing part ends the loop with its error.
template <typename F>
Status in_slices(const std::vector<uint64_t>& ids, F&& each) {
  for (size_t at = 0; at < ids.size(); at += kBulkSlice) {
    std::vector<uint64_t> slice(ids.begin() + static_cast<std::ptrdiff_t>(at),
                                ids.begin() + static_cast<std::ptrdiff_t>(std::min(ids.size(), at + kBulkSlice)));
    OSTREL_CHECK(each(slice));
  }
  return {};
}

// The reference points into `answer`, so callers keep the answer in a named variable while they
// loop. The empty array is static for the same reason: it has to outlive the call.
const Json& data_array(const Json& answer) {
  static const Json empty = Json::array();
  if (answer.is_object())
    if (auto it = answer.find("data"); it != answer.end() && it->is_array()) return *it;
  return empty;
}

// The pack's files, a few at a time; the first failure ends the import.
Status run_downloads(const std::vector<Job>& jobs, const HttpClient& client, ProgressReporter& progress) {
  return run_jobs_in_parallel(
      jobs.size(), kParallelDownloads,
      [&](size_t i) -> Status {
        // A job that cannot be built becomes a Status like a failed download, so both are reported
        // with the file's name in front.
        auto job = curseforge_download_job(jobs[i].file, jobs[i].dest);
        Status s = job ? download_one(client, std::move(*job), published_file_options()) : Status(std::move(job).take_error());
        if (!s) return s.prefixed(jobs[i].file.file_name + ": ");
        return {};
      },
      [&](uint64_t done, uint64_t total) {
        // Downloads fill the bar from 6 to 90: 30 of 120 files give 6 + 84 * 0.25 = 27. The max
        // keeps an empty job list from dividing by zero.
        progress.emit_throttled("files", files_label(done, total),
                                6.0 + 84.0 * static_cast<double>(done) / static_cast<double>(std::max<uint64_t>(total, 1)),
                                done, total, done == total);
      });
}

// (project id, file id): what names a file of the pack.
using PackFileKey = std::pair<uint64_t, uint64_t>;

// The required files CurseForge gave no usable description of, in manifest
// order: a pack without them would be reported as installed and not run.
Status check_described(const std::vector<ManifestFile>& files, const std::set<PackFileKey>& described,
                       const std::map<uint64_t, ProjectInfo>& projects) {
  std::set<PackFileKey> wanted;
  std::vector<std::string> missing;
  for (const auto& f : files) {
    const PackFileKey key{f.project_id, f.file_id};
    // The order of the tests matters: optional files never enter `wanted`, while described ones
    // do, so its size is the number of distinct required files quoted in the error. A pair listed
    // twice is looked at once.
    if (!f.required || !wanted.insert(key).second || described.count(key)) continue;
    auto p = projects.find(f.project_id);
    std::string who = p != projects.end() && !p->second.name.empty()
                          ? "«" + clipped(p->second.name, kQuotedArgumentBytes) + "»"
                          : "проект " + std::to_string(f.project_id);
    missing.push_back(who + " (файл " + std::to_string(f.file_id) + ")");
  }
  if (missing.empty()) return {};
  // Taken before the list is cut to the named ones, so the message gives the full number.
  const size_t count = missing.size();
  if (count > kNamedMissing) {
    missing.resize(kNamedMissing);
    missing.push_back("и ещё " + std::to_string(count - kNamedMissing));
  }
  std::string list;
  for (const auto& m : missing) list += (list.empty() ? "" : ", ") + m;
  return fail("На CurseForge не нашлись файлы сборки (" + std::to_string(count) + " из " +
              std::to_string(wanted.size()) + "): " + list);
}

}  // namespace

// Any class other than shaders and resource packs falls to "mods".
const char* pack_file_folder(uint64_t class_id) {
  if (class_id == kClassShaders) return "shaderpacks";
  if (class_id == kClassResourcePacks) return "resourcepacks";
  return "mods";
}

OrderedJson CurseForgeImport::to_json() const {
  OrderedJson j = mrpack::write_import_result(result);
  j["blocked"] = json_list(blocked, [](const auto& b) { return json_record({{"name", b.name}, {"url", b.url}}); });
  return j;
}

Result<CurseForgeImport> install_curseforge_modpack(App& app, const fs::path& game, std::string_view project_id_text) {
  OSTREL_TRY(std::string key, curseforge_api_key());
  auto pid = parse_project_id(project_id_text);
  if (!pid) return fail("Некорректный id проекта");
  const uint64_t project_id = *pid;
  ProgressReporter progress(app, "import-progress");
  OSTREL_TRY(HttpClient client, http_client());
  progress.emit("read", "Скачивание сборки с CurseForge…", 1, 0, 0);

  OSTREL_TRY(Json project_answer, curseforge_get(client, key, "/mods/" + std::to_string(project_id)));
  // Kept for the end, where it supplies a fallback name and the logo; an answer of another shape
  // becomes null and only costs those two.
  Json project = project_answer.is_object() ? project_answer.value("data", Json()) : Json();
  OSTREL_TRY(std::optional<CurseForgeFile> pack_file,
             curseforge_list_files(client, key, project_id, std::nullopt, std::nullopt));
  if (!pack_file) return fail("У сборки нет опубликованных файлов");
  // Each import has its own copy: another import of the same pack may finish,
  // and remove its copy, while this one still reads.
  static std::atomic<uint64_t> imports{0};
  const fs::path archive = game / "ostrel-cache" /
                           ("cf-" + std::to_string(project_id) + "-" + std::to_string(platform::current_pid()) + "-" +
                            std::to_string(imports++) + "-" + pack_file->file_name);
  auto pack_job = curseforge_download_job(*pack_file, archive);
  if (Status s = pack_job ? download_one(client, std::move(*pack_job), published_file_options())
                          : Status(std::move(pack_job).take_error());
      !s) {
    // Only this kind is reworded, and its kind is kept for the caller; other errors pass through
    // as they are.
    if (s.kind() == ErrorKind::Blocked)
      return fail(ErrorKind::Blocked, "автор разрешил скачивать сборку только с сайта CurseForge");
    return std::move(s).take_error();
  }

  // A fresh folder: an import never fills, or removes, an instance that exists.
  remove_killed_imports(game / "instances");
  // This only picks the folder; it is made by create() once the manifest has passed its checks.
  mrpack::FreshInstance fresh = mrpack::FreshInstance::pick(game);
  const fs::path& dir = fresh.dir();
  // Empty until the folder exists. It is declared outside the lambda because it has to last until
  // instance.json is written.
  std::optional<mrpack::ImportClaim> claim;

  // Filled inside the lambda and read after it, so these three live out here.
  CurseForgeImport out;
  Manifest manifest;
  PackLabel label;
  auto main_steps = [&]() -> Status {
    progress.emit("read", "Чтение сборки…", 4, 0, 0);
    // The opened archive ends with the lambda, before the file itself is removed below.
    OSTREL_TRY(mrpack::ZipArchive zip, mrpack::open_zip_file(archive));
    OSTREL_TRY(std::optional<std::string> text, zip.read_entry("manifest.json", kMaxManifestBytes));
    if (!text) return fail("В архиве нет manifest.json — это не сборка CurseForge");
    if (!is_valid_utf8(*text)) return fail("stream did not contain valid UTF-8");
    auto parsed = deserialize_manifest(*text);
    if (!parsed) return parsed.prefixed("manifest.json: ");
    manifest = std::move(parsed).value();
    OSTREL_TRY(label, manifest_loader(manifest.minecraft));
    // Both versions end up in addresses and folder names at the launch.
    const std::string minecraft = trim_unicode(manifest.minecraft.version);
    if (!mrpack::version_text_ok(minecraft)) return fail("Недопустимая версия Minecraft в сборке: " + minecraft);
    if (label.loader_version && !mrpack::version_text_ok(*label.loader_version))
      return fail("Недопустимая версия загрузчика в сборке: " + *label.loader_version);
    // Refused before anything is made: such a pack would fail only at its first launch.
    OSTREL_CHECK(check_loader_published(parse_version_label(label.label)));

    // From here on a failure has something to clean up; fresh.created() tells the cleanup so.
    OSTREL_CHECK(fresh.create());
    claim.emplace(dir);

    // Repeated ids stay in these lists, as when two files share a project; the maps and sets
    // filled from the answers take care of them.
    std::vector<uint64_t> file_ids, project_ids;
    std::set<PackFileKey> requested;
    for (const auto& f : manifest.files)
      if (f.required) {
        file_ids.push_back(f.file_id);
        project_ids.push_back(f.project_id);
        requested.emplace(f.project_id, f.file_id);
      }
    // Has to be complete before the file query starts, since each file looks up its folder and
    // page here.
    std::map<uint64_t, ProjectInfo> projects;
    OSTREL_CHECK(in_slices(project_ids, [&](const std::vector<uint64_t>& slice) -> Status {
      OSTREL_TRY(Json answer, curseforge_post(client, key, "/mods", Json{{"modIds", curseforge_ids_json(slice)}}));
      for (const auto& p : data_array(answer))
        if (auto pid = unsigned_at(p, "id"))
          projects[*pid] = ProjectInfo{unsigned_at(p, "classId").value_or(kClassMods),
                                       json_string_at(p, "/links/websiteUrl"), json_string_at(p, "/name")};
      return {};
    }));
    std::vector<Job> jobs;
    std::set<PackFileKey> described;
    OSTREL_CHECK(in_slices(file_ids, [&](const std::vector<uint64_t>& slice) -> Status {
      OSTREL_TRY(Json answer,
                 curseforge_post(client, key, "/mods/files", Json{{"fileIds", curseforge_ids_json(slice)}}));
      for (const auto& e : data_array(answer)) {
        // An entry that gives no usable file is passed over here and not marked as described, so
        // check_described reports it later.
        auto file = curseforge_pick_file(e);
        if (!file) continue;
        // Only what the manifest asked for, each once: an answer that lists more
        // must not put files of its own choosing into the instance.
        const PackFileKey key{unsigned_at(e, "modId").value_or(0), file->id};
        // An entry without a modId has project 0 and so matches nothing unless the manifest asked
        // for project 0. The insert runs only for requested files and turns false on a repeat.
        if (!requested.count(key) || !described.insert(key).second) continue;
        auto info = projects.find(key.first);
        const char* folder = pack_file_folder(info == projects.end() ? kClassMods : info->second.class_id);
        // No download address means the file is listed for the user instead of failing the import.
        // It is already in `described`, so it does not count as missing either.
        if (!file->download_url) {
          std::string page = info == projects.end() ? std::string() : info->second.page;
          out.blocked.push_back({std::string(folder) + "/" + file->file_name,
                                 page.empty() ? std::string() : page + "/files/" + std::to_string(file->id)});
          continue;
        }
        fs::path dest = dir / folder / file->file_name;
        jobs.push_back({std::move(*file), std::move(dest)});
      }
      return {};
    }));
    // Done before the first download, so an incomplete pack fails without fetching its files.
    OSTREL_CHECK(check_described(manifest.files, described, projects));

    // One engine for all of the pack's files: it lists each folder once, where
    // an engine a file would list the folder again for every file.
    DownloadEngine engine(client);
    progress.emit_throttled("files", files_label(0, jobs.size()), 6, 0, jobs.size(), true);
    OSTREL_CHECK(run_downloads(jobs, engine.client(), progress));
    // Blocked files are not in `jobs` and so not in this number.
    out.result.files = jobs.size();

    progress.emit("overrides", "Копирование файлов, приложенных к сборке (overrides)…", 92, 0, 0);
    const std::string prefix = overrides_prefix(manifest);
    // The paths and the prefix are captured by value, `dir` included although it is a reference
    // here, so the blocking task works on its own copies.
    OSTREL_TRY(out.result.overrides,
               app.runtime().run_blocking<uint64_t>([archive, prefix, dir] {
                 return mrpack::extract_curseforge_overrides_blocking(archive, prefix, dir);
               }));
    return {};
  };

  Status done = main_steps();
  std::error_code ec;
  // Runs after success and failure alike; an archive that cannot be removed does not change the
  // outcome.
  fs::remove(archive, ec);
  if (!done) {
    // Without created() the import has not made the folder, and a manifest refused early must
    // remove nothing.
    if (fresh.created()) fs::remove_all(dir, ec);
    return std::move(done).take_error();
  }

  mrpack::ImportResult& r = out.result;
  r.instance_id = fresh.id();
  r.name = trim_unicode(manifest.name);
  // A blank manifest name falls back to the project's name, then to a fixed word.
  if (r.name.empty()) {
    const Json* n = project.is_object() ? json_at(project, "/name") : nullptr;
    r.name = n && n->is_string() ? n->get<std::string>() : "Сборка";
  }
  // The pack's own name goes unchanged into the "pack" record, while the instance's name may be
  // altered to stand apart from the others.
  const std::string pack_name = r.name;
  r.name = name_apart(game / "instances", pack_name, dir);
  r.version = label.label;
  r.loader_version = label.loader_version;
  // The host is tested before the request and the same test is handed to the download. If any step
  // fails, the icon just stays unset.
  if (const Json* logo = json_at(project, "/logo/thumbnailUrl"); logo && logo->is_string())
    if (is_curseforge_cdn_url(logo->get<std::string>())) {
      fs::path icon = dir / "icon.png";
      if (download_one(client, picture_job(logo->get<std::string>(), icon), {.allow = is_curseforge_cdn_url}))
        r.icon = path_text(icon);
    }

  fs::create_directories(dir, ec);
  // Best effort: the result of the update is dropped, and the import still counts as done.
  if (!ec) {
    (void)update_instance_json(dir / "instance.json", [&](Json& o) {
      o["id"] = r.instance_id;
      o["name"] = r.name;
      o["version"] = r.version;
      // The key is written only for a pack with a loader.
      if (r.loader_version) o["loaderVersion"] = *r.loader_version;
      o["pack"] = Json{{"name", pack_name}, {"version", manifest.version}, {"source", "curseforge"}, {"projectId", project_id}};
    });
  }
  // Ends the claim only after instance.json has been attempted, when the import makes no more
  // changes to the folder.
  if (claim) claim->finish();
  progress.emit("done", "Сборка установлена", 100, 0, 0);
  return out;
}

}  // namespace ostrel::curseforge
