// The manual world backups the interface asks for: making, listing and deleting
// an instance's archives, and archiving any world of the game directory.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/result.h"
#include "saves/backup_archive.h"
#include "saves/worlds.h"

namespace ostrel {

struct InstanceBackups {
  std::vector<WorldEntry> worlds;
  std::vector<WorldBackup> backups;
  std::string saves_dir, backups_dir;
  OrderedJson to_json() const;
};

// Where backup_world puts the archive of a world: an instance's manual folder
// for a world below instances/<name>, else <game>/backups.
std::filesystem::path backup_folder_for_world(const std::filesystem::path& game, const std::filesystem::path& world);

// A world of `game`, the game directory as the command read it.
Result<std::filesystem::path> backup_world_blocking(const std::filesystem::path& game,
                                                    const std::filesystem::path& world);
Result<WorldBackup> backup_instance_world_blocking(const InstanceFolder& instance, const std::string& folder);
InstanceBackups instance_backups_blocking(const InstanceFolder& instance);
Status delete_world_backup_blocking(const InstanceFolder& instance, const std::filesystem::path& path);

}  // namespace ostrel
