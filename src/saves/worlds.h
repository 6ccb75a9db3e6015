// The worlds of the game working folders: each world's level.dat read for its
// name and a few properties, its icon and its size, listed for the interface.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/instance_paths.h"
#include "core/json.h"

namespace ostrel {

struct WorldEntry {
  std::string folder, name, path, instance_id, instance_name;
  int32_t game_type = 0;
  bool hardcore = false;
  std::optional<int32_t> difficulty;
  std::optional<std::string> version;
  std::optional<int64_t> last_played;
  uint64_t size = 0;
  std::optional<std::string> icon;
  // All twelve keys, in the interface's order.
  OrderedJson to_json() const;
};
OrderedJson serialize_worlds(const std::vector<WorldEntry>& worlds);

// The entries of a saves folder whose level.dat is a regular file, in listing
// order; nothing when the folder cannot be listed.
std::vector<std::filesystem::path> list_world_folders(const std::filesystem::path& saves);

// One world; a level.dat that cannot be read leaves the defaults.
WorldEntry read_world_info(const std::filesystem::path& world, const std::string& instance_id,
                           const std::string& instance_name);
// The worlds of <folder>/saves in listing order.
std::vector<WorldEntry> read_instance_worlds(const std::filesystem::path& folder, const std::string& instance_id,
                                             const std::string& instance_name);
// Bytes of every file below the folder; links to folders are not followed.
uint64_t world_folder_size(const std::filesystem::path& world);
// Latest lastPlayed first, unknown ones last, otherwise the order read.
void sort_world_order(std::vector<WorldEntry>& worlds);
// The shared game folder and every instance, in world order.
std::vector<WorldEntry> list_worlds_blocking(const std::filesystem::path& game);

// A folder inside the game directory that holds a regular level.dat.
bool is_world_in_game_dir(const std::filesystem::path& game, const std::filesystem::path& path);

}  // namespace ostrel
