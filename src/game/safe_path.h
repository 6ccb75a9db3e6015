// Paths taken from downloaded data (library paths, Maven names, asset names and
// hashes, runtime files, version ids) are joined under their folder only after
// they are shown to stay inside it.
#pragma once
#include <filesystem>
#include <optional>
#include <string_view>

#include "core/result.h"

namespace ostrel::game {

// root joined with the relative path, or nothing when the path is empty, absolute,
// names a drive or climbs out of root ("\" counts as a separator too).
std::optional<std::filesystem::path> path_inside(const std::filesystem::path& root, std::string_view relative);

// The same, failing with "Недопустимый путь: {}".
Result<std::filesystem::path> checked_path_inside(const std::filesystem::path& root, std::string_view relative);

// One file or folder name: not empty, no separator, no drive, not "." or "..".
bool valid_file_name(std::string_view name);
// A version id names one folder under `versions`.
inline bool valid_version_id(std::string_view id) { return valid_file_name(id); }
Status check_version_id(std::string_view id);

// A regular file (through links); any error reading it counts as no.
bool regular_file(const std::filesystem::path& p);

}  // namespace ostrel::game
