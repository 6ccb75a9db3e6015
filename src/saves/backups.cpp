/*
 * Makes, lists and deletes world backups on request. Both ways of making one end in zip_world and
 * differ in how the world is named: by a path in the game folder, or by a folder name within an
 * instance. Listing merges the manual and automatic folders and links each archive to a present
 * world by its name stem. Deletion goes through check_backup_path first.
 */
#include "saves/backups.h"

#include <algorithm>

#include "core/instance_json.h"
#include "core/instance_paths.h"
#include "core/json_record.h"
#include "core/text.h"
#include "platform/platform.h"

namespace fs = std::filesystem;

namespace ostrel {

OrderedJson InstanceBackups::to_json() const {
  return json_record({
      {"worlds", serialize_worlds(worlds)},
      {"backups", json_list(backups, [](const WorldBackup& b) { return b.to_json(); })},
      {"savesDir", saves_dir},
      {"backupsDir", backups_dir},
  });
}

// Picks the path component just after "instances" as the instance id. For game "/g",
// "/g/instances" has 3 components, so index 3 of "/g/instances/abc/saves/W" is "abc". Worlds
// elsewhere share the plain backups folder.
fs::path backup_folder_for_world(const fs::path& game, const fs::path& world) {
  const fs::path instances = game / "instances";
  if (path_starts_with(world, instances)) {
    size_t skip = 0;
    for (const auto& c : instances)
      if (!c.empty()) ++skip;
    size_t i = 0;
    for (const auto& c : world) {
      if (c.empty()) continue;
      if (i++ == skip) return instance_backup_dir(InstanceFolder{game, c.string()});
    }
  }
  return game / "backups";
}

Result<fs::path> backup_world_blocking(const fs::path& game, const fs::path& given) {
  const fs::path world = normalized_world_path(given);
  if (!is_world_in_game_dir(game, world)) return fail("Это не папка мира Minecraft");
  return zip_world(world, backup_folder_for_world(game, world));
}

Result<WorldBackup> backup_instance_world_blocking(const InstanceFolder& where, const std::string& folder) {
  // The name is joined to a path below, so separators and ".." are refused; that also turns away a
  // name such as "a..b".
  if (folder.empty() || folder.find_first_of("/\\") != std::string::npos || folder.find("..") != std::string::npos)
    return fail("Некорректное имя мира");
  const fs::path world = where.path() / "saves" / folder;
  std::error_code ec;
  if (!fs::is_regular_file(world / "level.dat", ec)) return fail("Мир «" + folder + "» не найден");
  OSTREL_TRY(fs::path archive, zip_world(world, instance_backup_dir(where)));
  // Reading the new file's name back gives the same fields as the listing, except folder, which
  // stays unset here.
  auto b = parse_backup_file_name(archive, false);
  if (!b) return fail("Бэкап создан, но не читается");
  return *b;
}

InstanceBackups instance_backups_blocking(const InstanceFolder& where) {
  const std::string& id = where.id;
  const fs::path dir = where.path();
  std::string name = id;
  if (auto j = read_json_file(dir / "instance.json"); j && j->is_object()) {
    auto it = j->find("name");
    if (it != j->end() && it->is_string()) name = it->get<std::string>();
  }
  const fs::path manual = instance_backup_dir(where);
  std::error_code ec;
  fs::create_directories(manual, ec);  // a failure only leaves the list empty
  InstanceBackups out;
  out.worlds = read_instance_worlds(dir, id, name);
  sort_world_order(out.worlds);
  out.backups = list_backups_in(manual, false);
  auto autos = list_backups_in(auto_backup_dir(where), true);
  out.backups.insert(out.backups.end(), std::make_move_iterator(autos.begin()), std::make_move_iterator(autos.end()));
  std::stable_sort(out.backups.begin(), out.backups.end(),
                   [](const WorldBackup& a, const WorldBackup& b) {
                     // Newest first; within one second, counter 3 comes before 1. Full ties keep
                     // manual before automatic, as the sort is stable.
                     return a.created != b.created ? a.created > b.created : a.counter > b.counter;
                   });
  // Archive names hold the stem, not the folder name: "My World" is found as "My_World". The stems
  // run parallel to out.worlds, so they must be built after it is sorted. A backup whose world is
  // gone keeps folder unset.
  std::vector<std::string> stems;
  for (const auto& w : out.worlds) stems.push_back(backup_name_stem(fs::path(w.path)));
  for (auto& b : out.backups) {
    auto it = std::find(stems.begin(), stems.end(), b.world);
    if (it != stems.end()) b.folder = out.worlds[static_cast<size_t>(it - stems.begin())].folder;
  }
  out.saves_dir = path_text(dir / "saves");
  out.backups_dir = path_text(manual);
  return out;
}

Status delete_world_backup_blocking(const InstanceFolder& where, const fs::path& path) {
  OSTREL_TRY(fs::path archive, check_backup_path(where, path));
  std::error_code ec;
  // remove answers false without an error when the file has already gone, so that case gets an
  // error code of its own.
  if (!fs::remove(archive, ec) || ec)
    return fail("Не удалось удалить бэкап: " + platform::os_error_text(ec ? ec : std::make_error_code(std::errc::no_such_file_or_directory)));
  return {};
}

}  // namespace ostrel
