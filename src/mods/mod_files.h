// The mod files of one instance's `mods` folder. A mod is switched off by the
// extra ending ".disabled" (sodium.jar → sodium.jar.disabled), which the game
// does not load. File names from the interface are checked before any path is
// built from them.
#pragma once
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/instance_paths.h"
#include "core/json.h"
#include "core/result.h"
#include "core/text.h"

namespace ostrel::mods {

struct ModFile {
  std::string file;
  uint64_t size = 0;
  bool enabled = false;
};

// <instance folder>/mods
std::filesystem::path mods_dir(const InstanceFolder& where);

// Names ending in ".jar" or ".jar.disabled" (case-sensitive), sorted by the
// lower-cased name; a missing or unreadable folder gives an empty list.
std::vector<ModFile> list_mod_files(const InstanceFolder& where);
OrderedJson serialize_mod_files(const std::vector<ModFile>& list);

// "Некорректное имя файла мода" for an empty name or one with '/', '\' or "..".
Status validate_mod_file_name(std::string_view file);

// Removes a regular file (a link is followed for the check); nothing there is
// success; "Не удалось удалить {path}: {system}" otherwise.
Status remove_file_if_exists(const std::filesystem::path& path);

// The mod's file name after the change.
Result<std::string> set_mod_enabled(const InstanceFolder& where, std::string_view file, bool enabled);
Status remove_mod(const InstanceFolder& where, std::string_view file);

// Stable sort by the lower-cased name, byte by byte.
template <class T, class NameOf>
void sort_by_lower_name(std::vector<T>& items, NameOf name_of) {
  std::vector<std::pair<std::string, T>> keyed;
  keyed.reserve(items.size());
  for (auto& it : items) keyed.emplace_back(lower_unicode(name_of(it)), std::move(it));
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  items.clear();
  for (auto& k : keyed) items.push_back(std::move(k.second));
}

}  // namespace ostrel::mods
