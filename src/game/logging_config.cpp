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

namespace {

DownloadJob logging_config_job(const LoggingConfig& c, const fs::path& file) {
  return {c.size, c.url, file, c.sha1};
}

}  // namespace

StartedDownloads start_logging_config(const fs::path& game_dir, const VersionProfile& profile, DownloadEngine& engine) {
  if (!profile.logging) return {};
  auto file = logging_config_path(game_dir, *profile.logging);
  if (!file) return {};  // the install step reports the bad id
  return start_downloads({logging_config_job(*profile.logging, *file)}, engine);
}

Result<std::optional<std::string>> install_logging_config(const fs::path& game_dir, const VersionProfile& profile,
                                                          const HttpClient& client, const StartedDownloads* early) {
  if (!profile.logging) return std::optional<std::string>();
  const LoggingConfig& c = *profile.logging;
  OSTREL_TRY(fs::path file, logging_config_path(game_dir, c));
  if (early && early->batch && client.engine()) OSTREL_CHECK(client.engine()->wait(*early->batch));
  OSTREL_CHECK(download_one(client, logging_config_job(c, file), {.trust_size = true}));
  PlaceholderTable table;
  set_placeholder(table, "path", path_text(file));
  return std::optional<std::string>(expand_arguments(c.argument, table));
}

}  // namespace ostrel::game
