// What the launcher asks of the machine itself: physical memory and the
// mounted volumes with their free space.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace ostrel::platform {

struct MemoryStatus {
  uint64_t total_bytes = 0;
  uint64_t available_bytes = 0;
};

// Whether a GPU can render for this user's programs (a render node under /dev/dri
// here); without one, web views composite in software.
bool gpu_render_node_present();

// Nothing when the system does not tell.
std::optional<MemoryStatus> memory_status();
// /proc/meminfo text: MemTotal and MemAvailable (kB); nothing without both.
std::optional<MemoryStatus> parse_meminfo(std::string_view text);

struct Volume {
  std::filesystem::path mount_point;
  // All free bytes of the volume (no per-user reserve applied). Nothing for
  // volumes that do not count as local drives (network, RAM, optical, pseudo
  // file systems) or that cannot be asked; they are still listed so a folder
  // below them is not credited with the space of the volume beneath.
  std::optional<uint64_t> free_bytes;
};

// In the system's order (a later mount over the same point comes later).
std::vector<Volume> list_volumes();

struct MountLine {
  std::filesystem::path mount_point;
  std::string fs_type;
};
// /proc/self/mounts text, with the octal escapes of the mount points decoded.
std::vector<MountLine> parse_mounts(std::string_view text);
// Network, RAM, optical and pseudo file systems.
bool is_local_drive_type(std::string_view fs_type);

}  // namespace ostrel::platform
