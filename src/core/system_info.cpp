/*
 * Turns the platform's byte counts into a JSON record of mebibytes; when the query gives no value,
 * a value-initialised status goes through the same conversion.
 */
#include "core/system_info.h"

#include "core/json_record.h"
#include "platform/system_info.h"

namespace ostrel {

OrderedJson system_memory_json(uint64_t total_bytes, uint64_t available_bytes) {
  constexpr uint64_t kMiB = 1024 * 1024;
  return json_record({{"totalMb", total_bytes / kMiB}, {"availableMb", available_bytes / kMiB}});
}

OrderedJson system_memory() {
  auto m = platform::memory_status().value_or(platform::MemoryStatus{});
  return system_memory_json(m.total_bytes, m.available_bytes);
}

}  // namespace ostrel
