// The game directory (where versions, libraries, instances and caches live) and
// the launcher's settings file, which remembers the user's choice of it.
#pragma once
#include <filesystem>
#include <optional>
#include <string>

#include "core/app.h"
#include "core/json.h"
#include "core/result.h"

namespace ostrel {

// The application identifier; it names the configuration folder.
inline constexpr const char* kAppIdentifier = "zid.uvovadivedarod.ozuviro";

// The current game directory: the override when set, else the default.
std::filesystem::path game_dir();
std::filesystem::path default_game_dir();
// Replaces the process-wide override (nothing: back to the default).
void set_game_dir_override(std::optional<std::filesystem::path> dir);

// <configuration root>/<identifier>; nothing when it cannot be told.
std::optional<std::filesystem::path> app_config_dir();
std::optional<std::filesystem::path> settings_json_path(const App& app);

// Anything that is not a JSON object is a failure.
Result<Json> read_settings_json(std::string_view bytes);
Status save_game_dir_setting(const App& app, const std::optional<std::filesystem::path>& folder);

// A change of folder under way, written beside the settings before the first
// file moves and removed once the settings name the new folder, so a launcher
// killed in between finds the folder again at its next start.
struct GameDirMove {
  std::filesystem::path from;
  std::filesystem::path to;
  bool rename = false;  // the whole folder renamed; else copied file by file
};
Status save_game_dir_move(const App& app, const GameDirMove& move);
std::optional<GameDirMove> read_game_dir_move(const App& app);
void clear_game_dir_move(const App& app);

// Replaces %NAME% references. %MINECRAFT% (any case) is `game`; other names are
// expanded only for folder variables, so a path from the interface can never
// echo a secret such as an API key back in an error text.
std::filesystem::path expand_env_vars(std::string_view text, const std::filesystem::path& game);

bool same_path(const std::filesystem::path& a, const std::filesystem::path& b);

struct GameDirCheck {
  bool exists = false;
  bool empty = true;
  bool minecraft = false;
  bool same = false;
  OrderedJson to_json() const;
};
GameDirCheck inspect_game_dir(std::string_view path_text);

// {path, defaultPath, isDefault}
OrderedJson game_dir_info();

}  // namespace ostrel
