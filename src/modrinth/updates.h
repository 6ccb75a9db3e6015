// Newer Modrinth versions of an instance's mods: each mod file is identified by
// the SHA-1 of its bytes, Modrinth tells which version it is and the newest one
// for the instance's loader and game version; update_mod then swaps one file.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/instance_paths.h"
#include "core/json.h"
#include "core/result.h"
#include "platform/files.h"

namespace ostrel::modrinth {

struct ModUpdate {
  std::string file;
  std::string project_id;
  std::string title;
  std::string current;
  std::string latest;
  std::string version_id;
};

struct ModUpdates {
  std::vector<ModUpdate> updates;
  uint64_t known = 0;
  uint64_t unknown = 0;
  // {updates: [{file, projectId, title, current, latest, versionId}], known, unknown}
  OrderedJson to_json() const;
};

// "Не удалось определить версию игры установки", "В ванильной установке нет
// модов для обновления", "{file}: {system}" and the Modrinth texts of api.h.
// A failed project-title lookup leaves the titles empty.
Result<ModUpdates> check_mod_updates(const InstanceFolder& where);

// Replaces the mod file by the primary file of that Modrinth version, checked
// against its SHA-1; a switched-off mod stays off. The old file goes only after
// the new one is in place, and not at all when the file system takes both names
// for one file (`same_file`; a name that differs only in case, on a
// case-insensitive one). Answers the new file name.
using SameFileCheck = bool (*)(const std::filesystem::path&, const std::filesystem::path&);
Result<std::string> update_mod(const InstanceFolder& where, std::string_view file, std::string_view version_id,
                               SameFileCheck same_file = platform::same_file);

}  // namespace ostrel::modrinth
