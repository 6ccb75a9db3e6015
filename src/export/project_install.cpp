#include "export/project_install.h"

#include <filesystem>
#include <mutex>

#include "core/http.h"
#include "core/path_lock.h"
#include "core/text.h"
#include "core/verified_download.h"
#include "modrinth/versions.h"

namespace fs = std::filesystem;

namespace ostrel::exporter {

Result<mrpack::ImportResult> install_modpack_project(App& app, const fs::path& game, std::string_view project_id) {
  OSTREL_TRY(HttpClient client, http_client());
  OSTREL_TRY(Json versions, modrinth::modrinth_project_versions(client, project_id, std::nullopt));
  const Json* chosen = modrinth::first_release_or_first(versions);
  if (!chosen) return fail("У сборки нет опубликованных версий");
  auto file = modrinth::modrinth_primary_file(*chosen);
  if (!file) return fail("у версии нет файла");
  if (!lower_ascii(file->filename).ends_with(".mrpack")) return fail("У этой сборки нет файла .mrpack");

  const fs::path dest = game / "ostrel-cache" / file->filename;
  // Two installs of one pack share the cache file: the second waits until the
  // first has imported and deleted it, then downloads it again.
  auto lock = lock_for_path(fs::path(dest.string() + ".install"));
  std::lock_guard<std::mutex> hold(*lock);
  OSTREL_CHECK(download_one(client, {file->size, file->url, dest, file->sha1}, catalogue_file_options()));
  auto result = mrpack::import_mrpack(app, game, path_text(dest));
  std::error_code ec;
  fs::remove(dest, ec);
  return result;
}

}  // namespace ostrel::exporter
