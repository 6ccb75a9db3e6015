// What an instance could put into a `.mrpack`: its content files one by one,
// its worlds, and every other top-level entry, grouped and sized, with the
// files Modrinth knows by their SHA-1 marked (those become downloads).
// Also the folder helpers the export itself walks with.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/instance_paths.h"
#include "core/json.h"
#include "core/result.h"

namespace ostrel::exporter {

struct DirEntry {
  std::string name;
  bool is_dir = false;  // a link is not a folder here
};

// Names that are valid UTF-8 only, stably sorted by their lower-cased form;
// nothing for a folder that cannot be listed.
std::vector<DirEntry> sorted_folder_listing(const std::filesystem::path& dir);
// Links followed; 0 when unreadable.
uint64_t file_size_or_zero(const std::filesystem::path& p);
uint64_t folder_size(const std::filesystem::path& dir);

// The loader version named by the installed version folder of the label, when
// its id has the loader's usual form.
std::optional<std::string> loader_version_from_version_id(const std::filesystem::path& game_dir,
                                                          std::string_view label);

struct ExportEntry {
  std::string path;
  std::string group;
  uint64_t size = 0;
  bool is_dir = false;
  bool selected = false;
  bool modrinth = false;
};

struct ExportPreview {
  std::string name;
  std::string version;
  std::optional<std::string> loader_version;
  std::vector<ExportEntry> entries;
  // Keys name, version, loaderVersion, entries [{path, group, size, isDir, selected, modrinth}].
  OrderedJson to_json() const;
};

// The entries without the Modrinth marks, in listing order.
Result<std::vector<ExportEntry>> group_instance_files(const std::filesystem::path& instance);

Result<ExportPreview> export_preview(const InstanceFolder& where);

}  // namespace ostrel::exporter
