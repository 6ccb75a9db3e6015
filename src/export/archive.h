// Writing the `.mrpack` archive of an export: modrinth.index.json first, then
// the chosen files and folders under overrides/, into "<final>.part" that is
// renamed over the final name only once the archive is complete.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/progress.h"
#include "core/result.h"

namespace ostrel::exporter {

// dest trimmed, its extension made "mrpack" unless it is that in any case.
std::filesystem::path final_pack_path(std::string_view dest);
// final_pack_path when it is absolute with a file name; else
// "Укажите полный путь к файлу сборки".
Result<std::filesystem::path> checked_pack_path(std::string_view dest);
// The final path with the extension "mrpack.part".
std::filesystem::path part_pack_path(const std::filesystem::path& final_path);

// A relative path as the pack names it: '/' between components.
std::string pack_path_text(const std::filesystem::path& rel);

struct ExportSummary {
  std::string path;
  uint64_t downloads = 0;
  uint64_t overrides = 0;
  uint64_t size = 0;
  // Keys path, downloads, overrides, size.
  OrderedJson to_json() const;
};

struct PackContents {
  Json index;                                     // written pretty as modrinth.index.json
  std::vector<std::filesystem::path> overrides;   // relative to the instance folder
  uint64_t downloads = 0;
};

// "Не удалось записать сборку: {}" while the archive is written (the part file
// is removed then); "{final}: {system}" when the rename fails (it stays).
// Sends the "pack" and "done" events of export-progress.
Result<ExportSummary> write_pack_archive(std::string_view dest, const PackContents& contents,
                                         const std::filesystem::path& instance, ProgressReporter& progress);

}  // namespace ostrel::exporter
