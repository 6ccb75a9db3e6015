// Putting a world back from one of an instance's backup archives: unpacked
// beside the worlds first, checked, and only then swapped in, after the world
// it replaces has been saved as a new manual backup.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/instance_paths.h"
#include "core/json.h"
#include "core/result.h"

namespace ostrel {

struct RestoreResult {
  std::string folder;
  std::optional<std::string> safety;
  OrderedJson to_json() const;
};

// What one restore may unpack at most; a bigger archive is refused.
struct RestoreLimits {
  uint64_t entries = 500000;
  uint64_t bytes = 64ull << 30;
};

// "Мир «{folder}» сейчас открыт в игре — закройте игру и повторите"
std::string world_in_use_text(const std::string& folder);

// What killed restores left in a saves folder: unpacked archives go; a world
// set aside goes back to its place while that is empty, else it goes too.
// The caller holds the folder's lock.
void remove_restore_leftovers(const std::filesystem::path& saves);

Result<RestoreResult> restore_world_backup_blocking(const InstanceFolder& instance,
                                                    const std::filesystem::path& archive,
                                                    const RestoreLimits& limits = {});

}  // namespace ostrel
