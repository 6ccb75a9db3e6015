/*
 * Archives an instance's worlds once the policy's period has run out. The entry point compares
 * lastBackup with the clock, then takes each world in turn: digest, comparison with its record
 * file, archive, prune, new record. The stem ties a world to its archives and its record.
 * lastBackup is written last, so a run that fails on one world is still due next time.
 */
#include "saves/auto_backup.h"

#include <algorithm>
#include <vector>

#include "core/fs_util.h"
#include "core/instance_json.h"
#include "core/text.h"
#include "core/instance_paths.h"
#include "platform/files.h"
#include "saves/backup_archive.h"
#include "saves/worlds.h"

namespace fs = std::filesystem;

namespace ostrel {
namespace {

// A missing file, a missing key or a value such as 1.5 gives 0, the epoch, so a backup counts as
// long overdue.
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
  for (const auto& e : platform::folder_entries(dir)) {
    std::string name = e.path().filename().native();
    // 24 is the 20-character stamp part plus ".zip". The tail check spares other worlds: for stem
    // "World", "World_New_2024-05-01_10-00-00.zip" leaves a tail with letters, which fails.
    if (name.size() < stem.size() + 24 || name.compare(0, stem.size(), stem) != 0) continue;
    if (!is_backup_name_tail(std::string_view(name).substr(stem.size()))) continue;
    zips.push_back(e.path());
  }
  // Oldest first: by the stamp, then by the counter of one second's backups.
  auto key = [&](const fs::path& p) {
    // The counter is compared as a number, since as text "-10" would sort before "-2".
    const std::string tail = p.filename().native().substr(stem.size());
    return std::make_pair(tail.substr(0, 20), backup_name_counter(tail));
  };
  std::sort(zips.begin(), zips.end(), [&](const fs::path& a, const fs::path& b) { return key(a) < key(b); });
  // With 7 archives, indexes 0 and 1 go. Written as a sum because size() - 5 would wrap below
  // five.
  for (size_t i = 0; i + 5 < zips.size(); ++i) {
    std::error_code rec;
    fs::remove(zips[i], rec);  // a failed deletion is ignored
  }
}

// Beside the automatic backups: for each world, its newest archive and the
// digest of its files' names, sizes and times when it was made.
fs::path files_record(const fs::path& dest, const std::string& stem) { return dest / (".ostrel-files-" + stem + ".json"); }

// Every doubt answers false, which costs one more archive but never skips a needed one. An archive
// deleted or emptied since also counts as changed.
bool unchanged_since_newest(const fs::path& dest, const std::string& stem, const std::string& signature) {
  auto j = read_json_file(files_record(dest, stem));
  if (!j || !j->is_object()) return false;
  auto archive = j->find("archive"), files = j->find("files");
  if (archive == j->end() || files == j->end() || !archive->is_string() || !files->is_string()) return false;
  if (files->get<std::string>() != signature) return false;
  const fs::path newest = dest / fs::path(archive->get<std::string>()).filename();
  return parse_backup_file_name(newest, true).has_value();
}

}  // namespace

Result<uint32_t> auto_backup_blocking(const InstanceFolder& where, const std::string& policy) {
  const fs::path instance = where.path();
  int64_t period = policy == "weekly" ? 604'800'000 : policy == "daily" ? 86'400'000 : 0;
  if (period > 0) {
    int64_t now = static_cast<int64_t>(now_ms());
    int64_t last = last_backup(instance);
    // Saturating: a far-future or far-past value never wraps into "due".
    int64_t since = (last < 0 && now > INT64_MAX + last) ? INT64_MAX : now - last;
    if (since < period) return 0u;
  }
  auto worlds = list_world_folders(instance / "saves");
  // lastBackup stays untouched here, so the first world created later is not kept waiting a
  // period.
  if (worlds.empty()) return 0u;
  const fs::path dest = auto_backup_dir(where);
  uint32_t archived = 0;
  for (const auto& w : worlds) {
    const std::string stem = backup_name_stem(w);
    auto signature = world_files_signature(w);
    if (signature && unchanged_since_newest(dest, stem, *signature)) continue;
    auto r = zip_world(w, dest);
    // Worlds already archived keep their records, so the next run skips them if unchanged.
    if (!r) return std::move(r).take_error();
    ++archived;
    prune_auto_backups(dest, stem);
    // Read before the archive was made: a change during it makes the next launch archive again.
    if (signature)
      (void)write_file_atomic(files_record(dest, stem),
                              dump_compact(Json{{"archive", path_text(r->filename())}, {"files", *signature}}));
  }
  std::error_code ec;
  fs::create_directories(instance, ec);
  if (!ec) (void)update_instance_json(instance / "instance.json", [](Json& obj) { obj["lastBackup"] = now_ms(); });
  return archived;
}

}  // namespace ostrel
