// World backup archives: one ZIP a world, named after the world and the UTC
// time, written by one writer that manual, safety and automatic backups share.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/instance_paths.h"
#include "core/json.h"
#include "core/result.h"
#include "platform/files.h"

namespace ostrel {

// Letters and digits kept, everything else '_'; "world" for a name that is not text.
std::string backup_name_stem(const std::filesystem::path& world);
// Now in UTC as YYYY-MM-DD_HH-MM-SS.
std::string backup_timestamp();
std::string backup_timestamp(int64_t unix_seconds);
// Exactly '_', 19 characters of digits, '-' or '_', then ".zip"; or the same
// with "-{n}" before ".zip" (a second backup within the same second).
bool is_backup_name_tail(std::string_view text);
// The counter of such a tail: 1 without one.
uint32_t backup_name_counter(std::string_view tail);

// Trailing separators and "." parts gone.
std::filesystem::path normalized_world_path(const std::filesystem::path& world);

// Every entry below the world, folders before what they hold, the game's
// session.lock left out; links are reported as links, never followed.
struct WorldItem {
  std::filesystem::path path;
  std::string rel;  // '/'-separated, relative to the world folder
  platform::EntryKind kind;
};
Status walk_world(const std::filesystem::path& world, const std::function<Status(const WorldItem&)>& fn);
// Names, sizes and modification times of everything below the world, as one
// digest; nothing when the world cannot be read.
std::optional<std::string> world_files_signature(const std::filesystem::path& world);
// A file whose content is compressed already, stored as it is.
bool stored_as_is(std::string_view rel);

// Archives the world folder into dest under a name no other file there has;
// answers the new archive's path. Links inside the world are not followed.
Result<std::filesystem::path> zip_world(const std::filesystem::path& world, const std::filesystem::path& dest);

struct WorldBackup {
  std::string file, path, world;
  int64_t created = 0;
  uint32_t counter = 1;  // orders backups of the same second
  uint64_t size = 0;
  bool is_auto = false;
  std::optional<std::string> folder;
  OrderedJson to_json() const;
};
std::optional<WorldBackup> parse_backup_file_name(const std::filesystem::path& path, bool is_auto);
// What killed backups left in a backups folder: work archives, under names
// only the launcher gives, and libzip's temporaries beside them. Nothing a
// player named is touched. The caller holds the folder's lock.
void remove_backup_leftovers(const std::filesystem::path& folder);
// The backups of one folder in listing order; nothing when it cannot be listed.
std::vector<WorldBackup> list_backups_in(const std::filesystem::path& folder, bool is_auto);

std::filesystem::path instance_backup_dir(const InstanceFolder& instance);
std::filesystem::path auto_backup_dir(const InstanceFolder& instance);

// The archive when it is a backup file directly in the instance's manual or
// automatic backups folder; else "Это не бэкап этой установки".
Result<std::filesystem::path> check_backup_path(const InstanceFolder& instance, const std::filesystem::path& path);

}  // namespace ostrel
