// What the interface is told of the computer: physical memory, for the memory
// sizes it offers the game.
#pragma once
#include <cstdint>
#include <optional>

#include "core/json.h"

namespace ostrel {

// {totalMb, availableMb}: whole mebibytes, rounded down.
OrderedJson system_memory_json(uint64_t total_bytes, uint64_t available_bytes);
// The machine's own figures; both 0 when the system does not tell.
OrderedJson system_memory();

}  // namespace ostrel
