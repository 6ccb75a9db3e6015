#include "mrpack/import.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "core/json_record.h"
#include "core/parallel_jobs.h"
#include "core/digest.h"
#include "core/download_engine.h"
#include "core/fs_util.h"
#include "core/game_dir.h"
#include "core/http.h"
#include "core/instance_json.h"
#include "core/instance_paths.h"
#include "core/progress.h"
#include "core/services.h"
#include "core/text.h"
#include "core/verified_download.h"
#include "core/version_label.h"
#include "modrinth/api.h"
#include "mrpack/mrpack_index.h"
#include "mrpack/pack_archive.h"

namespace fs = std::filesystem;

namespace ostrel::mrpack {

namespace {

constexpr size_t kParallelDownloads = 8;
constexpr uint64_t kMaxIndexBytes = 64ull << 20;

struct Job {
  fs::path target;
  std::string url;
  std::string sha1;
  std::optional<std::string> sha512;
  std::string path_text;  // as the index writes it
  std::optional<uint64_t> size;
};

// What the main steps hand to the finishing steps.
struct Planned {
  Index index;
  PackLoader loader;
  uint64_t files = 0;
  uint64_t server_only = 0;
  uint64_t overrides = 0;
};

Result<std::vector<Job>> plan_downloads(const Index& index, const fs::path& dir, uint64_t& server_only) {
  std::vector<Job> jobs;
  for (const auto& f : index.files) {
    if (f.env && f.env->client == "unsupported") {
      ++server_only;
      continue;
    }
    auto target = path_in_folder(dir, f.path);
    // A path naming a folder, or the launcher's own file, is no pack file.
    const bool folder = !f.path.empty() && (f.path.back() == '/' || f.path.back() == '\\');
    if (!target || folder || is_launcher_file(*zip_entry_relative_path(f.path)))
      return fail("Недопустимый путь в сборке: " + f.path);
    auto sha1 = pack_file_sha1(f.hashes);
    if (!sha1) return fail("У файла " + f.path + " нет sha1");
    std::optional<std::string> url;
    for (const auto& u : f.downloads)
      if (allowed_download_url(u)) {
        url = u;
        break;
      }
    if (!url) return fail("Файл " + f.path + " скачивается с недопустимого сайта");
    Job job{*target, *url, lower_unicode(*sha1), std::nullopt, f.path, f.file_size};
    if (auto it = f.hashes.find("sha512"); it != f.hashes.end()) job.sha512 = lower_unicode(it->second);
    jobs.push_back(std::move(job));
  }
  return jobs;
}

std::string files_label(uint64_t done, uint64_t total) {
  return "Скачивание файлов сборки (" + std::to_string(done) + "/" + std::to_string(total) + ")…";
}

// The pack's files, a few at a time; the first failure ends the import.
Status run_downloads(const std::vector<Job>& jobs, const HttpClient& client, ProgressReporter& progress) {
  return run_jobs_in_parallel(
      jobs.size(), kParallelDownloads,
      [&](size_t i) -> Status {
        const Job& j = jobs[i];
        Status s = download_one(client, {j.size, j.url, j.target, j.sha1, j.sha512}, catalogue_file_options());
        if (!s) return s.prefixed(j.path_text + ": ");
        return {};
      },
      [&](uint64_t done, uint64_t total) {
        progress.emit_throttled("files", files_label(done, total),
                                3.0 + 87.0 * static_cast<double>(done) / static_cast<double>(std::max<uint64_t>(total, 1)),
                                done, total, done == total);
      });
}

// The pack's icon from the Modrinth catalogue, found by the archive's SHA-1.
// Every failure just leaves the icon out.
std::optional<fs::path> fetch_icon(const fs::path& archive, const fs::path& dir) {
  auto digest = sha1_file_hex(archive);
  if (!digest) return std::nullopt;
  auto client = http_client();
  if (!client) return std::nullopt;
  auto found = client->get(modrinth::api_url("/version_file/" + *digest, {{"algorithm", "sha1"}}));
  if (!found || found->status >= 400) return std::nullopt;
  auto version = parse_json(found->body);
  if (!version || !version->is_object() || !version->value("project_id", Json()).is_string()) return std::nullopt;
  std::string project_id = (*version)["project_id"].get<std::string>();
  auto project_resp = client->get(modrinth::api_url("/project/" + url_encode_component(project_id)));
  if (!project_resp) return std::nullopt;
  auto project = parse_json(project_resp->body);
  if (!project || !project->is_object() || !project->value("icon_url", Json()).is_string()) return std::nullopt;
  const std::string icon_url = (*project)["icon_url"].get<std::string>();
  if (!allowed_download_url(icon_url)) return std::nullopt;
  auto dot = icon_url.rfind('.');
  std::string ext = icon_extension(dot == std::string::npos ? icon_url : icon_url.substr(dot + 1)).value_or("png");
  fs::path file = dir / ("icon." + ext);
  // An error page, or anything else that is no whole picture, is no icon.
  if (!download_one(*client, picture_job(icon_url, file), {.allow = allowed_download_hop})) return std::nullopt;
  return file;
}

}  // namespace

OrderedJson write_import_result(const ImportResult& r) {
  return json_record({
      {"instanceId", r.instance_id},
      {"name", r.name},
      {"version", r.version},
      {"loaderVersion", or_null(r.loader_version)},
      {"files", r.files},
      {"serverOnly", r.server_only},
      {"overrides", r.overrides},
      {"icon", or_null(r.icon)},
  });
}

Json pack_origin(const std::string& name, const std::string& version, const std::optional<std::string>& summary) {
  // Every listing of the instances reads instance.json: a pack's long summary
  // would make each of them slow and large.
  std::optional<std::string> kept;
  if (summary) kept = clipped(*summary, kMaxPackSummaryBytes);
  return Json{{"name", name}, {"version", version}, {"summary", or_null<Json>(kept)}};
}

// The lock file is the marker itself.
ImportClaim::ImportClaim(const fs::path& dir) : dir_(dir), lock_(dir / kImportMarkerName) {}

void ImportClaim::finish() {
  std::error_code ec;
  fs::remove(dir_ / kImportMarkerName, ec);
}

Result<ImportResult> import_mrpack(App& app, const fs::path& game, std::string_view path_arg) {
  ProgressReporter progress(app, "import-progress");
  const fs::path archive = fs::path(trim_unicode(path_arg));
  {
    std::error_code ec;
    bool regular = fs::is_regular_file(archive, ec);
    std::string ext = archive.extension().string();
    if (!ext.empty()) ext.erase(0, 1);
    if (!regular || ext.empty() || !is_valid_utf8(ext) || lower_unicode(ext) != "mrpack")
      return fail("Нужен файл сборки Modrinth с расширением .mrpack");
  }
  // A fresh folder: an import never fills, or removes, an instance that exists.
  remove_killed_imports(game / "instances");
  FreshInstance fresh = FreshInstance::pick(game);
  const fs::path& dir = fresh.dir();
  std::optional<ImportClaim> claim;

  auto main_steps = [&]() -> Result<Planned> {
    progress.emit("read", "Чтение сборки…", 1, 0, 0);
    OSTREL_TRY(ZipArchive zip, open_zip_file(archive));
    OSTREL_TRY(std::optional<std::string> text, zip.read_entry("modrinth.index.json", kMaxIndexBytes));
    if (!text) return fail("В архиве нет modrinth.index.json — это не сборка Modrinth");
    if (!is_valid_utf8(*text)) return fail("stream did not contain valid UTF-8");
    auto parsed = parse_mrpack_index(*text);
    if (!parsed) return parsed.prefixed("modrinth.index.json: ");
    Planned out;
    out.index = std::move(parsed).value();
    const Index& index = out.index;
    if (index.format_version != 1 || index.game != "minecraft")
      return fail("Неподдерживаемый формат сборки (formatVersion " + std::to_string(index.format_version) +
                  ", game " + index.game + ")");
    OSTREL_TRY(out.loader, detect_mrpack_loader(index.dependencies));
    // Both versions end up in addresses and folder names at the launch.
    const std::string& minecraft = index.dependencies.at("minecraft");
    if (!version_text_ok(minecraft)) return fail("Недопустимая версия Minecraft в сборке: " + minecraft);
    if (out.loader.loader_version && !version_text_ok(*out.loader.loader_version))
      return fail("Недопустимая версия загрузчика в сборке: " + *out.loader.loader_version);
    // Refused before anything is made: such a pack would fail only at its first launch.
    OSTREL_CHECK(check_loader_published(parse_version_label(out.loader.label)));

    OSTREL_CHECK(fresh.create());
    claim.emplace(dir);

    OSTREL_TRY(std::vector<Job> jobs, plan_downloads(index, dir, out.server_only));
    OSTREL_TRY(HttpClient client, http_client());
    // One engine for all of the pack's files: it lists each folder once, where
    // an engine a file would list the folder again for every file.
    DownloadEngine engine(client);
    progress.emit_throttled("files", files_label(0, jobs.size()), 3, 0, jobs.size(), true);
    OSTREL_CHECK(run_downloads(jobs, engine.client(), progress));
    out.files = jobs.size();

    progress.emit("overrides", "Копирование файлов, приложенных к сборке (overrides)…", 92, 0, 0);
    OSTREL_TRY(out.overrides, app.runtime().run_blocking<uint64_t>(
                                  [archive, dir] { return extract_mrpack_overrides_blocking(archive, dir); }));
    return out;
  };

  auto planned = main_steps();
  if (!planned) {
    if (fresh.created()) {
      std::error_code ec;
      fs::remove_all(dir, ec);
    }
    return std::move(planned).take_error();
  }
  Planned& p = *planned;

  ImportResult result;
  result.instance_id = fresh.id();
  // A pack imported twice, or beside an install of the same name, must be told apart.
  result.name = name_apart(game / "instances", trim_unicode(p.index.name), dir);
  result.version = p.loader.label;
  result.loader_version = p.loader.loader_version;
  result.files = p.files;
  result.server_only = p.server_only;
  result.overrides = p.overrides;
  if (auto icon = fetch_icon(archive, dir)) result.icon = path_text(*icon);

  std::error_code ec;
  fs::create_directories(dir, ec);
  if (!ec) {
    (void)update_instance_json(dir / "instance.json", [&](Json& o) {
      o["id"] = result.instance_id;
      o["name"] = result.name;
      o["version"] = result.version;
      if (result.loader_version) o["loaderVersion"] = *result.loader_version;
      o["pack"] = pack_origin(trim_unicode(p.index.name), p.index.version_id, p.index.summary);
    });
  }
  if (claim) claim->finish();
  progress.emit("done", "Сборка установлена", 100, 0, 0);
  return result;
}

}  // namespace ostrel::mrpack
