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

  // Every stage plans first, queueing its files, the large client jar and
  // runtime file at the head. The asset objects are the most requests: they
  // are queued before the runtime's documents are asked, which the engine
  // takes ahead of any queued file.
  ClientJarStage jar(req.game_dir, profile, engine);
  LibraryStage libraries(req.game_dir, profile, target, engine);
  AssetStage assets(req.game_dir, req.instance_dir, profile, engine);
  JavaChoice java = probe_chosen_java(profile, req.java_path, target, java_probe_cache_file(req.game_dir));
  std::optional<RuntimeStage> runtime;
  if (java.program.empty())
    runtime.emplace(req.game_dir, profile.java_component.value_or("jre-legacy"), profile.java_major.value_or(8), target,
                    req.places, engine);
  LoggingConfigStage logging(req.game_dir, profile, engine);

  // Then each finishes in the launch's order, reporting its own files.
  InstalledGame out;
  OSTREL_TRY(out.client_jar, jar.finish(progress));
  if (req.after_client_jar) req.after_client_jar(out.client_jar);
  OSTREL_TRY(out.libraries, libraries.finish(progress));
  OSTREL_TRY(out.game_assets, assets.finish(progress));
  OSTREL_TRY(out.logging_argument, logging.finish());
  if (runtime) {
    OSTREL_TRY(java.program, runtime->finish(progress));
  }
  diag("java: " + path_text(java.program));
  out.java = std::move(java);
  return out;
}

}  // namespace ostrel::game
