/*
 * Settles where a version's log configuration is stored, queues its download and answers the JVM
 * argument that points to it. The constructor does the queuing and file_ carries the outcome to
 * finish, which moves the path out and is therefore to be called once.
 */
#include "game/logging_config.h"

#include "core/services.h"
#include "core/text.h"
#include "game/download_many.h"
#include "game/launch_args.h"
#include "game/safe_path.h"

namespace ostrel::game {

namespace fs = std::filesystem;

Result<fs::path> logging_config_path(const fs::path& game_dir, const LoggingConfig& c) {
  if (!valid_file_name(c.file_id)) return fail("Недопустимый путь: " + c.file_id);
  return checked_path_inside(game_dir / "assets" / "log_configs", c.file_id);
}

LoggingConfigStage::LoggingConfigStage(const fs::path& game_dir, const VersionProfile& profile, DownloadEngine& engine)
    : profile_(profile), engine_(engine) {
  // Leaves file_ empty, which finish reads as nothing to add.
  if (!profile.logging) return;
  const LoggingConfig& c = *profile.logging;
  file_ = logging_config_path(game_dir, c);
  // For a refused id nothing is queued, and the error waits in file_ for finish.
  if (*file_) download_ = start_downloads({{c.size, c.url, **file_, c.sha1}}, engine);
}

Result<std::optional<std::string>> LoggingConfigStage::finish() {
  if (!file_) return std::optional<std::string>();
  OSTREL_TRY(fs::path file, std::move(*file_));
  if (download_.batch) OSTREL_CHECK(engine_.wait(*download_.batch));
  PlaceholderTable table;
  set_placeholder(table, "path", path_text(file));
  // logging can be read unchecked, as file_ is set only when it exists.
  return std::optional<std::string>(expand_arguments(profile_.logging->argument, table));
}

Result<std::optional<std::string>> install_logging_config(const fs::path& game_dir, const VersionProfile& profile,
                                                          const HttpClient& client) {
  EngineFor engine(client);
  return LoggingConfigStage(game_dir, profile, *engine).finish();
}

}  // namespace ostrel::game
