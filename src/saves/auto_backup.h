// The automatic world backup a launch runs before it starts the game.
#pragma once
#include <cstdint>
#include <string>

#include "core/instance_paths.h"
#include "core/result.h"

namespace ostrel {

// Archives every world of the instance when the policy says a backup is due
// ("daily", "weekly", anything else: every time), keeps the five newest
// automatic archives of each world and records lastBackup. A world whose
// files (names, sizes, modification times) are as they were at its newest
// automatic archive, while that archive is there, is not archived again.
// Answers the number of worlds archived (0 when nothing was due or there is
// nothing to archive).
Result<uint32_t> auto_backup_blocking(const InstanceFolder& instance, const std::string& policy);

}  // namespace ostrel
