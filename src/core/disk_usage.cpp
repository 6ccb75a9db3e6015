#include "core/disk_usage.h"

#include "core/json_record.h"
#include "core/side_file.h"
#include "platform/files_walk.h"
#include "platform/process.h"

#include <cstdint>
#include <iterator>
#include <string_view>

#include "core/instance_paths.h"
#include "core/text.h"

namespace fs = std::filesystem;

namespace ostrel {
namespace {

// "client.jar.part": the text after the last dot, with something before that
// dot; or a download's own side file whose process has ended.
bool is_part_name(const std::string& name) {
  auto dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0 && std::string_view(name).substr(dot + 1) == "part") return true;
  auto owner = side_file_owner(name);
  return owner && !platform::process_alive(*owner);
}

// Counted only once it is really gone. A link is removed as a link; what it
// points at is neither measured nor touched.
void delete_and_count(const fs::path& p, CacheCleanCounts& counts) {
  std::error_code ec;
  uint64_t size = 0;
  auto st = fs::symlink_status(p, ec);
  if (!ec && fs::is_regular_file(st)) {
    auto s = fs::file_size(p, ec);
    if (!ec) size = s;
  }
  if (!fs::remove(p, ec) || ec) return;
  ++counts.files;
  counts.bytes += size;
}

using Entry = platform::FolderWalk::Entry;

// Where an entry of walk_sections lies: which of the names its top-level folder
// has (-1 for a top-level entry itself and for everything below other
// folders), and whether it came through a linked top-level folder.
struct Section {
  const platform::FolderWalk* walk = nullptr;
  int index = -1;
  bool linked = false;
};

// One walk of the game directory for work done per top-level folder: `visit`
// sees every top-level entry and every entry below a folder of `names` (below
// the other folders too when `all`), with its depth inside its top-level folder. A name that is a link to a folder is walked on
// its own afterwards, as its owner put it there.
void walk_sections(const fs::path& gd, const std::vector<std::string_view>& names, bool sizes, bool all,
                   const std::function<void(const Section&, const Entry&)>& visit) {
  auto index_of = [&](std::string_view name) -> int {
    for (size_t i = 0; i < names.size(); ++i)
      if (names[i] == name) return static_cast<int>(i);
    return -1;
  };
  platform::FolderWalk walk(sizes);
  int current = -1;
  std::vector<int> linked;
  walk.run(gd, [&](const Entry& e) {
    if (e.depth == 0) {
      current = index_of(e.name);
      if (current >= 0 && e.kind == platform::EntryKind::Link) linked.push_back(current);
      visit({&walk, -1, false}, e);
      return all || current >= 0;
    }
    Entry inner = e;
    --inner.depth;
    visit({&walk, current, false}, inner);
    return true;
  });
  for (int s : linked) {
    platform::FolderWalk own(sizes);
    own.run(gd / std::string(names[static_cast<size_t>(s)]), [&](const Entry& e) {
      visit({&own, s, true}, e);
      return true;
    });
  }
}

}  // namespace

OrderedJson CacheCleanCounts::to_json() const { return json_record({{"files", files}, {"bytes", bytes}}); }

CacheCleanCounts clear_cache_blocking(const fs::path& gd) {
  // Leftovers are listed in one walk and deleted after it, so no folder changes
  // while it is being read.
  const std::vector<std::string_view> swept = {"versions", "libraries", "assets", "runtime", "instances"};
  std::vector<fs::path> files, natives;
  size_t natives_depth = SIZE_MAX;  // depth of the entries inside the natives folder being walked
  walk_sections(gd, swept, false, false, [&](const Section& at, const Entry& e) {
    const int section = at.index;
    if (section < 0) return;
    if (e.depth < natives_depth) natives_depth = SIZE_MAX;
    const bool folder = e.kind == platform::EntryKind::Folder;
    if (natives_depth != SIZE_MAX) {
      if (!folder) files.push_back(at.walk->path_of(e));
    } else if (section == 0 && e.depth == 1 && folder && e.name == "natives") {
      // Only real folders: a linked version or natives folder may lead out of
      // the game directory, and nothing out there is ours to delete.
      natives.push_back(at.walk->path_of(e));
      natives_depth = e.depth + 1;
    } else if (!folder && is_part_name(std::string(e.name))) {
      files.push_back(at.walk->path_of(e));
    }
  });
  CacheCleanCounts counts;
  for (const auto& f : files) delete_and_count(f, counts);
  for (const auto& n : natives) {
    std::error_code ec;
    fs::remove_all(n, ec);
  }
  return counts;
}

std::optional<uint64_t> free_bytes_for(const fs::path& dir, const std::vector<platform::Volume>& volumes) {
  std::error_code ec;
  fs::path target = fs::canonical(dir, ec);
  if (ec) target = dir;
  const platform::Volume* best = nullptr;
  for (const auto& v : volumes) {
    if (!path_starts_with(target, v.mount_point)) continue;
    if (!best || v.mount_point.native().size() >= best->mount_point.native().size()) best = &v;
  }
  if (!best) return std::nullopt;
  return best->free_bytes;
}

OrderedJson disk_usage_blocking(const fs::path& gd, const std::vector<platform::Volume>& volumes) {
  // Top-level folders, each counted into its part.
  const std::vector<std::string_view> folders = {"versions", "libraries", "assets",       "runtime",
                                                 "instances", "backups",  "ostrel-cache", "ostrel-installers"};
  const size_t part_of_folder[] = {0, 1, 2, 3, 4, 5, 6, 6};
  const char* keys[] = {"versions", "libraries", "assets", "runtime", "instances", "backups", "cache"};
  uint64_t bytes[std::size(keys)] = {};
  uint64_t total = 0;
  // A linked part folder is measured as its part but not in the game directory's total.
  walk_sections(gd, folders, true, true, [&](const Section& at, const Entry& e) {
    if (at.index >= 0) bytes[part_of_folder[at.index]] += e.size;
    if (!at.linked) total += e.size;
  });
  auto part = [](std::string_view key, uint64_t size) { return json_record({{"key", key}, {"bytes", size}}); };
  OrderedJson parts = OrderedJson::array();
  uint64_t sum = 0;
  for (size_t i = 0; i < std::size(keys); ++i) {
    sum += bytes[i];
    parts.push_back(part(keys[i], bytes[i]));
  }
  parts.push_back(part("other", total > sum ? total - sum : 0));

  return json_record({
      {"path", path_text(gd)},
      {"total", total},
      {"parts", std::move(parts)},
      {"free", or_null(free_bytes_for(gd, volumes))},
  });
}

}  // namespace ostrel
