// How much room the game directory takes, part by part, and the cleaning of
// leftovers the launcher can always make again (unfinished downloads and
// extracted native libraries).
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "core/json.h"
#include "platform/system_info.h"

namespace ostrel {

struct CacheCleanCounts {
  uint64_t files = 0;
  uint64_t bytes = 0;
  OrderedJson to_json() const;  // {files, bytes}
};

// Deletes and counts, in one walk of the game directory, every "<name>.part"
// and finished download side file below versions, libraries, assets, runtime
// and instances (links are examined by name only and never entered), and
// everything below each real versions/<id>/natives folder.
CacheCleanCounts clear_cache_blocking(const std::filesystem::path& game_dir);

// The free bytes of the volume whose mount point is the longest leading run of
// whole components of the folder (on equal length the later volume); nothing
// when none matches or that volume does not tell.
std::optional<uint64_t> free_bytes_for(const std::filesystem::path& dir,
                                       const std::vector<platform::Volume>& volumes);

// {path, total, parts: [{key, bytes}] x8, free}
OrderedJson disk_usage_blocking(const std::filesystem::path& game_dir,
                                const std::vector<platform::Volume>& volumes);

}  // namespace ostrel
