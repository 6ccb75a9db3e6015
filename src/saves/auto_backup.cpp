#include "saves/auto_backup.h"

#include <algorithm>
#include <vector>

#include "core/instance_json.h"
#include "core/instance_paths.h"
#include "saves/backup_archive.h"
#include "saves/worlds.h"

namespace fs = std::filesystem;

namespace ostrel {
namespace {

int64_t last_backup(const fs::path& instance) {
  auto j = read_json_file(instance / "instance.json");
  if (!j || !j->is_object()) return 0;
  auto it = j->find("lastBackup");
  if (it == j->end()) return 0;
  if (it->is_number_integer()) return it->get<int64_t>();
  if (it->is_number_unsigned() && it->get<uint64_t>() <= static_cast<uint64_t>(INT64_MAX)) return it->get<int64_t>();
  return 0;
}

void prune_auto_backups(const fs::path& dir, const std::string& stem) {
  std::vector<fs::path> zips;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::string name = it->path().filename().native();
    if (name.size() < stem.size() + 24 || name.compare(0, stem.size(), stem) != 0) continue;
    if (!is_backup_name_tail(std::string_view(name).substr(stem.size()))) continue;
    zips.push_back(it->path());
  }
  // Oldest first: by the stamp, then by the counter of one second's backups.
  auto key = [&](const fs::path& p) {
    const std::string tail = p.filename().native().substr(stem.size());
    return std::make_pair(tail.substr(0, 20), backup_name_counter(tail));
  };
  std::sort(zips.begin(), zips.end(), [&](const fs::path& a, const fs::path& b) { return key(a) < key(b); });
  for (size_t i = 0; i + 5 < zips.size(); ++i) {
    std::error_code rec;
    fs::remove(zips[i], rec);  // a failed deletion is ignored
  }
}

}  // namespace

Result<uint32_t> auto_backup_blocking(const std::string& id, const std::string& policy) {
  const fs::path instance = instance_dir(id);
  int64_t period = policy == "weekly" ? 604'800'000 : policy == "daily" ? 86'400'000 : 0;
  if (period > 0) {
    int64_t now = static_cast<int64_t>(now_ms());
    int64_t last = last_backup(instance);
    // Saturating: a far-future or far-past value never wraps into "due".
    int64_t since = (last < 0 && now > INT64_MAX + last) ? INT64_MAX : now - last;
    if (since < period) return 0u;
  }
  auto worlds = list_world_folders(instance / "saves");
  if (worlds.empty()) return 0u;
  const fs::path dest = auto_backup_dir(id);
  for (const auto& w : worlds) {
    auto r = zip_world(w, dest);
    if (!r) return fail(r.error());
    prune_auto_backups(dest, backup_name_stem(w));
  }
  std::error_code ec;
  fs::create_directories(instance, ec);
  if (!ec) (void)update_instance_json(instance / "instance.json", [](Json& obj) { obj["lastBackup"] = now_ms(); });
  return static_cast<uint32_t>(worlds.size());
}

}  // namespace ostrel
