// The screenshot gallery: the pictures of the shared game folder and of every
// instance, newest first, from the folder listings alone.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"

namespace ostrel::instances {

struct ScreenshotEntry {
  std::string name;
  std::string path;
  uint64_t size = 0;
  std::optional<uint64_t> modified;  // Unix ms; none before 1970
  std::string instance_id;
  std::string instance_name;
};

inline constexpr size_t kMaxScreenshots = 300;

// Sorted newest first (no time last), at most kMaxScreenshots. Never fails.
std::vector<ScreenshotEntry> list_screenshots_blocking(const std::filesystem::path& game);
OrderedJson serialize_screenshots(const std::vector<ScreenshotEntry>& list);

}  // namespace ostrel::instances
