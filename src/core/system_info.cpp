#include "core/system_info.h"

#include "platform/system_info.h"

namespace ostrel {

OrderedJson system_memory_json(uint64_t total_bytes, uint64_t available_bytes) {
  constexpr uint64_t kMiB = 1024 * 1024;
  OrderedJson j;
  j["totalMb"] = total_bytes / kMiB;
  j["availableMb"] = available_bytes / kMiB;
  return j;
}

OrderedJson system_memory() {
  auto m = platform::memory_status().value_or(platform::MemoryStatus{});
  return system_memory_json(m.total_bytes, m.available_bytes);
}

}  // namespace ostrel
