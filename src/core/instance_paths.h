// Where an instance lives: its id turned into a folder name under
// <game directory>/instances, and small path helpers built on that.
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel {

// The id's ASCII letters, digits, '_' and '-' in order, at most 64 of them;
// "default" when none is left.
std::string instance_folder_name(std::string_view id);
// One instance's place: the game directory as it was read where the work was
// decided (a command, a launch), handed down with the id, so no later step
// finds the folder again from the id while the folder may be changing.
struct InstanceFolder {
  std::filesystem::path game_dir;
  std::string id;
  // <game directory>/instances/<folder name>; creates nothing.
  std::filesystem::path path() const;
};

// The instance of the game directory as it is now: for the place where a
// command decides its work, which hands it down.
InstanceFolder current_instance(std::string_view id);

// True when `base` is a leading run of whole components of `path`
// (/a/bc does not start with /a/b).
bool path_starts_with(const std::filesystem::path& path, const std::filesystem::path& base);

// True when `path` lies in `base` or is it: by its components as given with no
// ".." after them, and again once links are resolved, so a link inside the game
// folder cannot stand for a folder elsewhere.
bool lies_within(const std::filesystem::path& path, const std::filesystem::path& base);

// A folder an import is still filling holds this file until its instance.json
// is written; the import holds it locked (platform/locks.h) meanwhile. The
// lock is on the file, not the folder: the import's own downloads into the
// folder take the folder's lock.
inline constexpr std::string_view kImportMarkerName = ".ostrel-import";
// A folder under instances that is no instance: one an import is filling (or
// a killed import left), or one of the launcher's own ".ostrel-" folders.
bool is_unfinished_instance(const std::filesystem::path& dir);
// Folders killed imports left under `instances`: marked and held by no process.
void remove_killed_imports(const std::filesystem::path& instances);

}  // namespace ostrel
