/*
 * Turns an instance id into its folder, tests whether one path belongs to another, and clears away
 * what dead imports left. The containment tests share path_starts_with, first on the path as
 * written and then on its resolved form. Cleanup relies on the marker file twice: its presence
 * picks the candidates and its lock tells a running import from a dead one.
 */
#include "core/instance_paths.h"

#include <vector>

#include "core/game_dir.h"
#include "platform/files.h"
#include "platform/locks.h"

namespace fs = std::filesystem;

namespace ostrel {

std::string instance_folder_name(std::string_view id) {
  std::string out;
  // Bytes of multi-byte characters are never ASCII, so a byte walk keeps the same characters.
  for (char c : id) {
    // Only kept characters count towards the 64. Ids that differ just in dropped ones share a
    // folder: "my pack" and "mypack" both give "mypack".
    if (out.size() == 64) break;
    bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                c == '_' || c == '-';
    if (keep) out += c;
  }
  return out.empty() ? "default" : out;
}

fs::path InstanceFolder::path() const { return game_dir / "instances" / instance_folder_name(id); }

InstanceFolder current_instance(std::string_view id) { return {game_dir(), std::string(id)}; }

namespace {
std::vector<fs::path> components(const fs::path& p) {
  std::vector<fs::path> out;
  // A trailing slash yields an empty component; dropping it makes "/a/b/" equal to "/a/b".
  for (const auto& c : p)
    if (!c.empty()) out.push_back(c);
  return out;
}
}  // namespace

bool path_starts_with(const fs::path& path, const fs::path& base) {
  auto p = components(path);
  auto b = components(base);
  if (b.size() > p.size()) return false;
  for (size_t i = 0; i < b.size(); ++i)
    if (p[i] != b[i]) return false;
  return true;
}

bool lies_within(const fs::path& path, const fs::path& base) {
  if (!path_starts_with(path, base)) return false;
  size_t skip = 0;
  for (const auto& c : base)
    if (!c.empty()) ++skip;
  size_t i = 0;
  for (const auto& c : path) {
    if (c.empty()) continue;
    // For base /g/i and path /g/i/../x, skip is 3 and the component at index 3 is "..", so the
    // path is refused.
    if (i++ >= skip && c == "..") return false;
  }
  std::error_code ec, bec;
  // The weak form accepts a tail that does not exist yet. Both sides are resolved, so a base
  // reached through a link still matches.
  fs::path real = fs::weakly_canonical(path, ec);
  fs::path real_base = fs::weakly_canonical(base, bec);
  return !ec && !bec && path_starts_with(real, real_base);
}

namespace {

bool exists_no_follow(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}

}  // namespace

// An import writes instance.json last (a pack's own is never unpacked), so a
// marked folder that has one only missed the marker's removal.
bool is_unfinished_instance(const fs::path& dir) {
  // No id leads to such a folder, since instance_folder_name drops the dot.
  if (dir.filename().native().starts_with(".ostrel-")) return true;
  return exists_no_follow(dir / kImportMarkerName) && !exists_no_follow(dir / "instance.json");
}

void remove_killed_imports(const fs::path& instances) {
  std::vector<fs::path> marked;
  for (const auto& e : platform::folder_entries(instances)) {
    std::error_code ec;
    // A link to a folder is not taken as a folder here, so its target is never a candidate.
    if (fs::is_directory(e.symlink_status(ec)) && exists_no_follow(e.path() / kImportMarkerName))
      marked.push_back(e.path());
  }
  for (const auto& dir : marked) {
    platform::FileLock lock(dir / kImportMarkerName, platform::LockWait::No);
    if (!lock.held()) continue;  // an import still running
    std::error_code e2;
    // Tested again under the lock, because the import may have finished since the listing; then
    // only the marker goes.
    if (is_unfinished_instance(dir)) fs::remove_all(dir, e2);
    else fs::remove(dir / kImportMarkerName, e2);
  }
}

}  // namespace ostrel
