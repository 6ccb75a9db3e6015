#include "game/install.h"

#include "core/fs_util.h"
#include "core/log.h"
#include "core/text.h"
#include "game/assets.h"
#include "game/logging_config.h"

namespace ostrel::game {

Result<InstalledGame> install_game_files(const InstallRequest& req, DownloadEngine& engine,
                                         ProgressReporter& progress) {
  const VersionProfile& profile = *req.profile;
  const platform::Target& target = *req.target;
  const HttpClient& client = engine.client();

  // Everything is queued first, the large client jar and runtime file at the head.
  StartedDownloads jar;
  if (auto job = client_jar_job(req.game_dir, profile)) jar = start_downloads({*job}, engine);
  StartedDownloads libraries;
  bool libraries_queued = false;
  if (auto sel = select_libraries(profile, req.game_dir, target); sel && sel->missing == 0) {
    libraries = start_downloads(std::move(sel->jobs), engine);
    libraries_queued = true;
  }
  JavaChoice java = probe_chosen_java(profile, req.java_path, target, java_probe_cache_file(req.game_dir));
  const std::string component = profile.java_component.value_or("jre-legacy");
  std::optional<EarlyRuntime> runtime;
  if (java.program.empty()) runtime = start_runtime(req.game_dir, component, target, engine);
  StartedDownloads logging = start_logging_config(req.game_dir, profile, engine);
  EarlyAssets assets = start_assets(req.game_dir, profile, engine);

  // Then the stages in their order, each reporting its own files.
  InstalledGame out;
  OSTREL_TRY(out.client_jar, install_client_jar(req.game_dir, profile, client, progress, &jar));
  if (req.after_client_jar) req.after_client_jar(out.client_jar);
  OSTREL_TRY(out.libraries, install_libraries(req.game_dir, profile, target, client, progress,
                                              libraries_queued ? &libraries : nullptr));
  OSTREL_TRY(out.game_assets, install_assets(req.game_dir, req.instance_dir, profile, client, progress, &assets));
  OSTREL_TRY(out.logging_argument, install_logging_config(req.game_dir, profile, client, &logging));
  if (java.program.empty()) {
    OSTREL_TRY(java.program, ensure_java_runtime(req.game_dir, component, profile.java_major.value_or(8), target,
                                                 client, progress, req.places, runtime ? &*runtime : nullptr));
  }
  diag("java: " + path_text(java.program));
  out.java = std::move(java);
  return out;
}

}  // namespace ostrel::game
