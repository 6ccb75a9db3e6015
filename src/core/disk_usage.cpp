#include "core/disk_usage.h"

#include "core/side_file.h"
#include "platform/process.h"

#include <string_view>

#include "core/instance_paths.h"
#include "core/text.h"

namespace fs = std::filesystem;

namespace ostrel {
namespace {

bool is_real_dir(const fs::directory_entry& e) {
  std::error_code ec;
  auto st = e.symlink_status(ec);
  return !ec && fs::is_directory(st);
}

bool is_real_dir(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(fs::symlink_status(p, ec));
}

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
void delete_and_count(const fs::directory_entry& e, CacheCleanCounts& counts) {
  std::error_code ec;
  uint64_t size = 0;
  auto st = e.symlink_status(ec);
  if (!ec && fs::is_regular_file(st)) {
    auto s = e.file_size(ec);
    if (!ec) size = s;
  }
  if (!fs::remove(e.path(), ec) || ec) return;
  ++counts.files;
  counts.bytes += size;
}

}  // namespace

OrderedJson CacheCleanCounts::to_json() const {
  OrderedJson j;
  j["files"] = files;
  j["bytes"] = bytes;
  return j;
}

void walk_tree_files(const fs::path& dir, const std::function<void(const fs::directory_entry&)>& fn) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    std::error_code e2;
    auto st = it->symlink_status(e2);
    if (e2) continue;
    if (fs::is_directory(st)) walk_tree_files(it->path(), fn);
    else if (fs::is_regular_file(st)) fn(*it);
  }
}

uint64_t measure_dir(const fs::path& dir) {
  uint64_t sum = 0;
  walk_tree_files(dir, [&](const fs::directory_entry& e) {
    std::error_code ec;
    auto s = e.file_size(ec);
    if (!ec) sum += s;
  });
  return sum;
}

void remove_part_files(const fs::path& dir, CacheCleanCounts& counts) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    if (is_real_dir(*it)) remove_part_files(it->path(), counts);
    else if (is_part_name(it->path().filename().string())) delete_and_count(*it, counts);
  }
}

void clear_natives_dirs(const fs::path& dir, CacheCleanCounts& counts) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    if (is_real_dir(*it)) {
      clear_natives_dirs(it->path(), counts);
      std::error_code e2;
      fs::remove(it->path(), e2);
    } else {
      delete_and_count(*it, counts);
    }
  }
}

CacheCleanCounts clear_cache_blocking(const fs::path& gd) {
  CacheCleanCounts counts;
  for (const char* name : {"versions", "libraries", "assets", "runtime", "instances"})
    remove_part_files(gd / name, counts);
  std::error_code ec;
  fs::directory_iterator it(gd / "versions", ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    // Only real folders: a linked version or natives folder may lead out of the
    // game directory, and nothing out there is ours to delete.
    if (!is_real_dir(*it)) continue;
    fs::path natives = it->path() / "natives";
    if (!is_real_dir(natives)) continue;
    clear_natives_dirs(natives, counts);
    std::error_code e2;
    fs::remove_all(natives, e2);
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
  struct PartDef {
    const char* key;
    std::vector<const char*> folders;
  };
  const PartDef defs[] = {
      {"versions", {"versions"}},   {"libraries", {"libraries"}}, {"assets", {"assets"}},
      {"runtime", {"runtime"}},     {"instances", {"instances"}}, {"backups", {"backups"}},
      {"cache", {"ostrel-cache", "ostrel-installers"}},
  };
  OrderedJson parts = OrderedJson::array();
  uint64_t sum = 0;
  for (const auto& d : defs) {
    uint64_t bytes = 0;
    for (const char* f : d.folders) bytes += measure_dir(gd / f);
    sum += bytes;
    OrderedJson p;
    p["key"] = d.key;
    p["bytes"] = bytes;
    parts.push_back(std::move(p));
  }
  uint64_t total = measure_dir(gd);
  OrderedJson other;
  other["key"] = "other";
  // Files may come or go between the walks; the rest never goes below 0.
  other["bytes"] = total > sum ? total - sum : 0;
  parts.push_back(std::move(other));

  OrderedJson j;
  j["path"] = path_text(gd);
  j["total"] = total;
  j["parts"] = std::move(parts);
  auto free = free_bytes_for(gd, volumes);
  j["free"] = or_null(free);
  return j;
}

}  // namespace ostrel
