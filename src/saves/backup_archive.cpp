#include "saves/backup_archive.h"

#include <zip.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <vector>

#include "core/digest.h"
#include "core/fs_util.h"
#include "core/json_record.h"
#include "core/log.h"
#include "core/zip_util.h"
#include "core/game_dir.h"
#include "core/instance_json.h"
#include "core/instance_paths.h"
#include "core/text.h"
#include "saves/worlds.h"
#include "platform/files.h"
#include "platform/locks.h"
#include "platform/platform.h"

namespace fs = std::filesystem;

namespace ostrel {
namespace {

std::string world_entry_root(const fs::path& world) {
  auto name = world.filename().native();
  return is_valid_utf8(name) && !name.empty() ? name : "world";
}

int64_t days_from_civil(int64_t y, uint32_t m, uint32_t d) {
  y -= m < 3 ? 1 : 0;
  int64_t era = (y >= 0 ? y : y - 399) / 400;
  int64_t yoe = y - era * 400;
  int64_t mp = (static_cast<int64_t>(m) + 9) % 12;
  int64_t doy = (153 * mp + 2) / 5 + static_cast<int64_t>(d) - 1;
  int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

}  // namespace

std::string backup_name_stem(const fs::path& world) {
  auto name = world.filename().native();
  if (name.empty() || !is_valid_utf8(name)) return "world";
  std::u32string cps = utf8_decode(name);
  for (auto& cp : cps)
    if (!is_unicode_alnum(cp) && cp != U'-') cp = U'_';
  return utf8_encode(cps);
}

std::string backup_timestamp(int64_t secs) {
  if (secs < 0) secs = 0;
  int64_t days = secs / 86400, rem = secs % 86400;
  // civil_from_days
  int64_t z = days + 719468;
  int64_t era = z / 146097;
  int64_t doe = z - era * 146097;
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t y = yoe + era * 400;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  int64_t d = doy - (153 * mp + 2) / 5 + 1;
  int64_t m = mp < 10 ? mp + 3 : mp - 9;
  if (m <= 2) ++y;
  char buf[96];
  std::snprintf(buf, sizeof buf, "%04lld-%02lld-%02lld_%02lld-%02lld-%02lld", static_cast<long long>(y),
                static_cast<long long>(m), static_cast<long long>(d), static_cast<long long>(rem / 3600),
                static_cast<long long>(rem % 3600 / 60), static_cast<long long>(rem % 60));
  return buf;
}

std::string backup_timestamp() {
  using namespace std::chrono;
  return backup_timestamp(duration_cast<seconds>(system_clock::now().time_since_epoch()).count());
}

namespace {
// The "-{n}" between the stamp and ".zip", without the dash; empty for none.
std::optional<std::string_view> tail_counter(std::string_view t) {
  if (t.size() < 24 || t[0] != '_' || t.substr(t.size() - 4) != ".zip") return std::nullopt;
  for (size_t i = 1; i < 20; ++i) {
    char c = t[i];
    if (!((c >= '0' && c <= '9') || c == '-' || c == '_')) return std::nullopt;
  }
  std::string_view rest = t.substr(20, t.size() - 24);
  if (rest.empty()) return rest;
  if (rest.size() < 2 || rest.size() > 5 || rest[0] != '-' || rest[1] == '0') return std::nullopt;
  for (char c : rest.substr(1))
    if (c < '0' || c > '9') return std::nullopt;
  return rest.substr(1);
}
}  // namespace

bool is_backup_name_tail(std::string_view t) { return tail_counter(t).has_value(); }

uint32_t backup_name_counter(std::string_view t) {
  auto c = tail_counter(t);
  uint32_t n = 1;
  if (c && !c->empty()) std::from_chars(c->data(), c->data() + c->size(), n);
  return n;
}

fs::path normalized_world_path(const fs::path& world) {
  // "…/world/" names the folder "world", not one with an empty name; ".." is
  // left for the containment checks to refuse.
  fs::path p = world;
  while ((!p.has_filename() || p.filename() == ".") && p.has_relative_path()) p = p.parent_path();
  return p;
}

namespace {

// The archive is written under a name of the launcher's own, beside where it
// will stand; libzip's temporary beside that adds '.' and six characters.
constexpr std::string_view kWorkPrefix = ".ostrel-backup-", kWorkSuffix = ".zip";
constexpr size_t kWorkIdLength = 8;

fs::path work_archive_path(const fs::path& dest) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::random_device rd;
  std::string id;
  for (size_t i = 0; i < kWorkIdLength; ++i) id += kHex[rd() % 16];
  return dest / (std::string(kWorkPrefix) + id + std::string(kWorkSuffix));
}

bool is_work_archive_name(std::string_view name) {
  if (name.size() == kWorkPrefix.size() + kWorkIdLength + kWorkSuffix.size() + 7 && name[name.size() - 7] == '.')
    name.remove_suffix(7);
  if (name.size() != kWorkPrefix.size() + kWorkIdLength + kWorkSuffix.size() || !name.starts_with(kWorkPrefix) ||
      !name.ends_with(kWorkSuffix))
    return false;
  for (char c : name.substr(kWorkPrefix.size(), kWorkIdLength))
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// Gives the finished archive its backup name: the time the backup began, then
// "-2", "-3", … for backups of one world made within the same second. A file
// already there, whoever made it, is never replaced.
Result<fs::path> place_archive(const fs::path& work, const fs::path& dest, const std::string& base) {
  for (int k = 1; k < 1000; ++k) {
    fs::path p = dest / (base + (k == 1 ? "" : "-" + std::to_string(k)) + ".zip");
    std::error_code ec;
    fs::create_hard_link(work, p, ec);
    if (ec == std::errc::file_exists) continue;
    if (!ec) {
      fs::remove(work, ec);  // one left behind is cleared with the next backup
      return p;
    }
    // A file system without hard links: the name is checked first instead.
    if (fs::symlink_status(p, ec).type() != fs::file_type::not_found) continue;
    fs::rename(work, p, ec);
    if (ec) return fail(io_error_text(p, ec));
    return p;
  }
  return fail(io_error_text(dest / base, std::make_error_code(std::errc::file_exists)));
}

}  // namespace

bool stored_as_is(std::string_view rel) {
  const auto dot = rel.rfind('.');
  if (dot == std::string_view::npos || rel.find('/', dot) != std::string_view::npos) return false;
  const std::string ext = lower_ascii(rel.substr(dot + 1));
  // The game writes its .dat files (level.dat, level.dat_old, data/*.dat,
  // players' files) as gzip-compressed NBT.
  for (const char* e : {"mca", "mcc", "dat", "dat_old", "zip", "png", "gz", "jar"})
    if (ext == e) return true;
  return false;
}

Status walk_world(const fs::path& world, const std::function<Status(const WorldItem&)>& fn) {
  std::vector<fs::path> stack{world};
  std::error_code ec;
  while (!stack.empty()) {
    fs::path dir = stack.back();
    stack.pop_back();
    fs::directory_iterator it(dir, ec);
    if (ec) return fail(io_error_text(dir, ec));
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      WorldItem item{it->path(), path_text(it->path().lexically_relative(world)), platform::entry_kind(it->path())};
      for (auto& c : item.rel)
        if (c == '\\') c = '/';
      if (item.kind == platform::EntryKind::Folder) stack.push_back(item.path);
      else if (item.rel == "session.lock" || item.kind == platform::EntryKind::Missing) continue;
      OSTREL_CHECK(fn(item));
    }
  }
  return {};
}

std::optional<std::string> world_files_signature(const fs::path& world) {
  std::vector<std::string> lines;
  Status walked = walk_world(world, [&](const WorldItem& item) -> Status {
    if (item.kind != platform::EntryKind::File) {
      lines.push_back(item.rel);
      return {};
    }
    std::error_code ec;
    const uint64_t size = fs::file_size(item.path, ec);
    const auto time = fs::last_write_time(item.path, ec);
    if (ec) return fail(io_error_text(item.path, ec));
    lines.push_back(item.rel + "\t" + std::to_string(size) + "\t" + std::to_string(time.time_since_epoch().count()));
    return {};
  });
  if (!walked) return std::nullopt;
  std::sort(lines.begin(), lines.end());
  std::string all;
  for (const auto& l : lines) all += l + "\n";
  return sha1_hex(all);
}

Result<fs::path> zip_world(const fs::path& given, const fs::path& dest) {
  const fs::path world = normalized_world_path(given);
  std::error_code ec;
  fs::create_directories(dest, ec);
  if (ec) return fail(io_error_text(dest, ec));
  // One backup into a folder at a time, across processes: a work archive
  // found there is then a killed backup's, cleared here.
  platform::FolderLock lock(dest);
  if (lock.held()) remove_backup_leftovers(dest);
  const std::string base = backup_name_stem(world) + "_" + backup_timestamp();
  const fs::path archive = work_archive_path(dest);
  int zerr = 0;
  // libzip writes beside the work archive and renames on close: a half-written
  // archive never sits under a backup's name.
  zip_t* z = zip_open(archive.c_str(), ZIP_CREATE | ZIP_EXCL, &zerr);
  if (!z) return fail(path_text(archive) + ": " + zip_error_text(zerr));
  auto read_error = std::make_shared<std::string>();
  auto abandon = [&](std::string text) -> Result<fs::path> {
    zip_discard(z);
    std::error_code rec;
    fs::remove(archive, rec);
    return fail(read_error->empty() ? std::move(text) : *read_error);
  };
  const std::string root = world_entry_root(world);
  // Links are not followed (they may lead out of the world or back into it) and
  // pipes or devices are not read; each one is named in the log.
  std::vector<std::string> skipped;
  Status walked = walk_world(world, [&](const WorldItem& item) -> Status {
    std::string entry = root + "/" + item.rel;
    if (item.kind == platform::EntryKind::Folder) {
      zip_int64_t idx = zip_dir_add(z, (entry + "/").c_str(), ZIP_FL_ENC_UTF_8);
      if (idx < 0) return fail(zip_error_text(z));
      zip_stamp_dir_entry(z, idx);
      return {};
    }
    if (item.kind != platform::EntryKind::File) {
      skipped.push_back(item.rel);
      return {};
    }
    std::error_code sec;
    const uint64_t size = fs::file_size(item.path, sec);
    if (sec) return fail(io_error_text(item.path, sec));
    zip_source_t* src = zip_file_stream_source(z, {item.path, size, nullptr, read_error});
    if (!src) return fail(zip_error_text(z));
    zip_int64_t idx = zip_file_add(z, entry.c_str(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    if (idx < 0) {
      zip_source_free(src);
      return fail(zip_error_text(z));
    }
    zip_stamp_file_entry(z, idx);
    // Region files and the like hold compressed data already: deflating them
    // again costs most of the time and saves almost nothing.
    if (stored_as_is(item.rel)) zip_set_file_compression(z, static_cast<zip_uint64_t>(idx), ZIP_CM_STORE, 0);
    return {};
  });
  if (!walked) return abandon(walked.error());
  if (zip_close(z) != 0) return abandon(zip_error_text(z));
  auto placed = place_archive(archive, dest, base);
  if (!placed) {
    fs::remove(archive, ec);
    return placed;
  }
  for (const auto& rel : skipped)
    diag("backup of " + path_text(world) + ": " + rel + " is a link or no regular file, not archived");
  return placed;
}

OrderedJson WorldBackup::to_json() const {
  return json_record({
      {"file", file},
      {"path", path},
      {"world", world},
      {"created", created},
      {"size", size},
      {"auto", is_auto},
      {"folder", or_null(folder)},
  });
}

namespace {

// Where the stamp of a backup's file name starts in the name without ".zip";
// nothing for a name no backup has.
std::optional<size_t> backup_stamp_at(const std::string& name) {
  if (!is_valid_utf8(name) || name.size() < 4 || name.substr(name.size() - 4) != ".zip") return std::nullopt;
  std::string base = name.substr(0, name.size() - 4);
  // The stamp ends the name, or a counter follows it.
  size_t cut = std::string::npos;
  if (base.size() >= 20 && is_backup_name_tail(base.substr(base.size() - 20) + ".zip")) cut = base.size() - 20;
  else if (size_t dash = base.rfind('-'); dash != std::string::npos && dash >= 20 &&
                                          is_backup_name_tail(base.substr(dash - 20) + ".zip"))
    cut = dash - 20;
  if (cut == std::string::npos || (static_cast<unsigned char>(base[cut]) & 0xC0) == 0x80) return std::nullopt;
  return cut;
}

}  // namespace

void remove_backup_leftovers(const fs::path& folder) {
  for (const auto& e : platform::folder_entries(folder))
    if (is_work_archive_name(e.path().filename().native()) && platform::entry_kind(e.path()) == platform::EntryKind::File) {
      std::error_code ec;
      fs::remove(e.path(), ec);
    }
}

std::optional<WorldBackup> parse_backup_file_name(const fs::path& path, bool is_auto) {
  std::string name = path.filename().native();
  auto stamp_at = backup_stamp_at(name);
  if (!stamp_at) return std::nullopt;
  const std::string base = name.substr(0, name.size() - 4);
  const size_t cut = *stamp_at;
  std::error_code ec;
  auto size = fs::file_size(path, ec);
  // An empty file holds no archive.
  if (ec || size == 0) return std::nullopt;
  WorldBackup b;
  b.file = name;
  b.path = path_text(path);
  b.world = base.substr(0, cut);
  b.counter = backup_name_counter(base.substr(cut) + ".zip");
  b.size = size;
  b.is_auto = is_auto;
  // Six numbers split at '-' and '_'.
  std::vector<int64_t> parts;
  std::string stamp = base.substr(cut + 1, 19);
  bool ok = true;
  size_t start = 0;
  for (size_t i = 0; i <= stamp.size(); ++i) {
    if (i == stamp.size() || stamp[i] == '-' || stamp[i] == '_') {
      std::string piece = stamp.substr(start, i - start);
      int64_t v = 0;
      auto [end, err] = std::from_chars(piece.data(), piece.data() + piece.size(), v);
      if (piece.empty() || err != std::errc() || end != piece.data() + piece.size()) ok = false;
      else parts.push_back(v);
      start = i + 1;
    }
  }
  if (ok && parts.size() == 6) {
    int64_t days = days_from_civil(parts[0], static_cast<uint32_t>(parts[1]), static_cast<uint32_t>(parts[2]));
    b.created = (86400 * days + 3600 * parts[3] + 60 * parts[4] + parts[5]) * 1000;
  }
  return b;
}

std::vector<WorldBackup> list_backups_in(const fs::path& folder, bool is_auto) {
  std::vector<WorldBackup> out;
  for (const auto& e : platform::folder_entries(folder))
    if (auto b = parse_backup_file_name(e.path(), is_auto)) out.push_back(std::move(*b));
  return out;
}

fs::path instance_backup_dir(const InstanceFolder& where) {
  return where.game_dir / "backups" / "instances" / instance_folder_name(where.id);
}

fs::path auto_backup_dir(const InstanceFolder& where) {
  return where.game_dir / "backups" / "auto" / instance_folder_name(where.id);
}

Result<fs::path> check_backup_path(const InstanceFolder& where, const fs::path& path) {
  auto same = [](const fs::path& a, const fs::path& b) { return path_starts_with(a, b) && path_starts_with(b, a); };
  std::error_code ec;
  const fs::path parent = path.parent_path();
  const fs::path manual_dir = instance_backup_dir(where), auto_dir = auto_backup_dir(where);
  const bool manual = same(parent, manual_dir);
  const bool automatic = !manual && same(parent, auto_dir);
  const auto refused = [] { return fail("Это не бэкап этой установки"); };
  if (fs::symlink_status(path, ec).type() != fs::file_type::regular || (!manual && !automatic) ||
      !parse_backup_file_name(path, automatic))
    return refused();
  // Where it really is: a linked backups folder must not lead out of the game folder.
  const fs::path real = fs::canonical(path, ec);
  if (ec) return refused();
  const fs::path real_dir = fs::canonical(manual ? manual_dir : auto_dir, ec);
  const fs::path real_game = fs::weakly_canonical(where.game_dir, ec);
  if (ec || !same(real.parent_path(), real_dir) || !lies_within(real, real_game)) return refused();
  return real;
}

}  // namespace ostrel
