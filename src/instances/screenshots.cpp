/*
 * Gathers the pictures from the screenshots folder of the shared game folder and of the instances,
 * then serializes them for the gallery. Entries are filtered by extension, tagged with the id and
 * name of their folder, and sorted newest first across the folders together before the list is cut
 * to its limit.
 */
#include "instances/screenshots.h"

#include <algorithm>
#include <chrono>

#include "core/json_record.h"
#include "core/text.h"
#include "instances/listing.h"
#include "platform/files.h"

namespace fs = std::filesystem;

namespace ostrel::instances {

namespace {

bool is_picture(const std::string& name) {
  size_t dot = name.rfind('.');
  // Looks at the last dot only: "a.PNG" passes, "a.png.txt" does not, and ".png" is a hidden name
  // without an extension.
  if (dot == std::string::npos || dot == 0) return false;
  std::string ext = lower_unicode(name.substr(dot + 1));
  return ext == "png" || ext == "jpg" || ext == "jpeg" || ext == "webp";
}

std::optional<uint64_t> modified_ms(const fs::directory_entry& e) {
  std::error_code ec;
  auto t = e.last_write_time(ec);
  if (ec) return std::nullopt;
  // The file clock's epoch is up to the platform, so the time is converted to the system clock
  // first. A time before 1970 would wrap when made unsigned, so it counts as unknown.
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::file_clock::to_sys(t).time_since_epoch())
                .count();
  if (ms < 0) return std::nullopt;
  return static_cast<uint64_t>(ms);
}

}  // namespace

std::vector<ScreenshotEntry> list_screenshots_blocking(const fs::path& game) {
  std::vector<ScreenshotEntry> out;
  for (const auto& folder : enumerate_instances(game)) {
    for (const auto& e : platform::folder_entries(folder.path / "screenshots")) {
      std::string name = utf8_lossy(e.path().filename().string());
      // A pipe or device under a picture's name would hang whoever opens it.
      std::error_code ec;
      if (!is_picture(name) || fs::is_other(e.status(ec))) continue;
      out.push_back({name, path_text(e.path()), listed_size(e), modified_ms(e), folder.id, folder.name});
    }
  }
  std::stable_sort(out.begin(), out.end(), [](const ScreenshotEntry& a, const ScreenshotEntry& b) {
    // Unknown times go last. Two unknown ones compare equal, which keeps the ordering valid for
    // the sort.
    if (!a.modified || !b.modified) return a.modified.has_value() && !b.modified.has_value();
    return *a.modified > *b.modified;
  });
  // Must follow the sort, so that the oldest entries are the ones dropped.
  if (out.size() > kMaxScreenshots) out.resize(kMaxScreenshots);
  return out;
}

OrderedJson serialize_screenshots(const std::vector<ScreenshotEntry>& list) {
  return json_list(list, [](const ScreenshotEntry& s) {
    return json_record({
        {"name", s.name},
        {"path", s.path},
        {"size", s.size},
        {"modified", or_null(s.modified)},
        {"instanceId", s.instance_id},
        {"instanceName", s.instance_name},
    });
  });
}

}  // namespace ostrel::instances
