#include "saves/restore.h"

#include <sys/stat.h>
#include <zip.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

#include "core/fs_util.h"
#include "core/instance_paths.h"
#include "core/json_record.h"
#include "core/text.h"
#include "core/zip_util.h"
#include "mrpack/pack_archive.h"
#include "platform/platform.h"
#include "saves/backup_archive.h"
#include "saves/worlds.h"
#include "platform/files.h"
#include "platform/locks.h"

namespace fs = std::filesystem;

namespace ostrel {
namespace {

struct Unpacked {
  fs::path rest;  // below the top folder; empty for the top folder itself
  bool folder = false;
};

bool exists_no_follow(const fs::path& p) {
  std::error_code ec;
  return fs::symlink_status(p, ec).type() != fs::file_type::not_found && !ec;
}

// A fresh folder `base` (or `base-2`, `base-3`, ...), so two restores started
// in the same second never share one.
Result<fs::path> make_fresh_dir(const fs::path& base) {
  for (int k = 1; k < 100; ++k) {
    fs::path p = k == 1 ? base : fs::path(base.native() + "-" + std::to_string(k));
    std::error_code ec;
    if (fs::create_directory(p, ec)) return p;
    if (ec) return fail(io_error_text(p, ec));
  }
  return fail(io_error_text(base, std::make_error_code(std::errc::file_exists)));
}

constexpr std::string_view kUnpackPrefix = ".ostrel-restore-";
constexpr std::string_view kSetAsidePrefix = ".ostrel-old-";

fs::path free_name(const fs::path& base) {
  fs::path p = base;
  for (int k = 2; exists_no_follow(p); ++k) p = fs::path(base.native() + "-" + std::to_string(k));
  return p;
}

// One folder name that stays where it is put.
bool is_plain_name(std::string_view n) {
  if (n.empty() || n == "." || n == "..") return false;
  for (unsigned char c : n)
    if (c < 0x20 || c == 0x7F) return false;
  return true;
}

bool is_link_entry(zip_t* z, zip_uint64_t i) {
  zip_uint8_t opsys = 0;
  zip_uint32_t attr = 0;
  if (zip_file_get_external_attributes(z, i, 0, &opsys, &attr) != 0) return false;
  return opsys == ZIP_OPSYS_UNIX && ((attr >> 16) & S_IFMT) == S_IFLNK;
}

Status unpack_file(zip_t* z, zip_uint64_t i, const fs::path& target, uint64_t& written, uint64_t limit) {
  std::unique_ptr<zip_file_t, decltype(&zip_fclose)> in(zip_fopen_index(z, i, 0), zip_fclose);
  if (!in) return fail(zip_error_text(z));
  std::error_code ec;
  fs::create_directories(target.parent_path(), ec);
  if (ec) return fail(io_error_text(target.parent_path(), ec));
  std::unique_ptr<std::FILE, decltype(&std::fclose)> out(std::fopen(target.c_str(), "wb"), std::fclose);
  if (!out) return fail(io_error_text(target, errno));
  std::vector<char> buf(1 << 16);
  while (true) {
    zip_int64_t n = zip_fread(in.get(), buf.data(), buf.size());
    if (n < 0) return fail(path_text(target) + ": " + zip_error_text(in.get()));
    if (n == 0) break;
    written += static_cast<uint64_t>(n);
    if (written > limit) return fail("Мир в архиве занимает больше " + bytes_genitive_ru(limit));
    if (std::fwrite(buf.data(), 1, static_cast<size_t>(n), out.get()) != static_cast<size_t>(n))
      return fail(io_error_text(target, errno ? errno : EIO));
  }
  if (std::fclose(out.release()) != 0) return fail(io_error_text(target, errno ? errno : EIO));
  return {};
}

// Steps that run with the unpack folder in place; the caller removes it after a failure.
Result<RestoreResult> unpack_and_swap(const InstanceFolder& where, const fs::path& archive, const fs::path& saves,
                                      const std::string& stamp, const RestoreLimits& limits, fs::path& unpack_dir) {
  OSTREL_CHECK(check_readable_file(archive));
  int code = 0;
  std::unique_ptr<zip_t, decltype(&zip_discard)> zip(zip_open(archive.c_str(), ZIP_RDONLY, &code), zip_discard);
  if (!zip) return fail("Архив повреждён: " + zip_error_text(code));
  zip_t* z = zip.get();
  const zip_int64_t count = zip_get_num_entries(z, 0);
  if (count <= 0) return fail("Архив пустой");
  if (static_cast<uint64_t>(count) > limits.entries)
    return fail("В архиве слишком много записей (" + std::to_string(count) + "), допустимо не больше " +
                std::to_string(limits.entries));

  std::string top;
  std::vector<Unpacked> plan;
  uint64_t declared = 0;
  for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(z, i, 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME)) return fail("Архив повреждён: " + zip_error_text(z));
    const std::string name = st.name;
    // The world's own folder name is taken as it stands (on Linux it may hold
    // ':' or '\\'); what lies below it follows the archive path rules.
    const size_t slash = name.find('/');
    const std::string first = name.substr(0, slash);
    const std::string below = slash == std::string::npos ? std::string() : name.substr(slash + 1);
    std::optional<fs::path> rel;
    if (!below.empty()) rel = mrpack::zip_entry_relative_path(below);
    // A link would let later entries write wherever it points.
    if (!is_plain_name(first) || (!below.empty() && !rel) || is_link_entry(z, i))
      return fail("В архиве недопустимый путь");
    if (i == 0) top = first;
    else if (first != top) return fail("В архиве больше одного мира");
    Unpacked u;
    if (rel) u.rest = *rel;
    u.folder = name.back() == '/' || (!below.empty() && below.back() == '\\');
    if (st.valid & ZIP_STAT_SIZE) declared += st.size;
    plan.push_back(std::move(u));
  }
  if (top.empty() || top.front() == '.') return fail("Архив пустой");
  if (declared > limits.bytes) return fail("Мир в архиве занимает больше " + bytes_genitive_ru(limits.bytes));

  OSTREL_TRY(unpack_dir, make_fresh_dir(saves / (std::string(kUnpackPrefix) + stamp)));
  uint64_t written = 0;
  for (zip_uint64_t i = 0; i < plan.size(); ++i) {
    const Unpacked& u = plan[i];
    if (u.rest.empty()) continue;
    const fs::path target = unpack_dir / u.rest;
    if (u.folder) {
      std::error_code ec;
      fs::create_directories(target, ec);
      if (ec) return fail(io_error_text(target, ec));
      continue;
    }
    OSTREL_CHECK(unpack_file(z, i, target, written, limits.bytes));
  }
  std::error_code ec;
  if (!fs::is_regular_file(unpack_dir / "level.dat", ec)) return fail("В архиве нет level.dat — это не мир Minecraft");

  const fs::path world = saves / top;
  // The world set aside keeps its name inside, so a restore killed before the
  // new world took its place can put it back.
  const fs::path aside = free_name(saves / (std::string(kSetAsidePrefix) + stamp));
  const fs::path old = aside / top;
  RestoreResult result{top, std::nullopt};
  bool moved_aside = false;
  // The running game would save over the restored files.
  if (platform::file_locked_by_other(world / "session.lock")) return fail(world_in_use_text(top));
  if (exists_no_follow(world)) {
    auto safety = zip_world(world, instance_backup_dir(where));
    if (!safety) return safety.prefixed("Не удалось сохранить текущий мир перед восстановлением: ");
    result.safety = path_text(*safety);
    fs::create_directory(aside, ec);
    if (!ec) fs::rename(world, old, ec);
    if (ec) {
      std::error_code gone;
      fs::remove(aside, gone);
      return fail("Мир «" + top + "» сейчас занят (открыт в игре?): " + platform::os_error_text(ec));
    }
    moved_aside = true;
  }
  fs::rename(unpack_dir, world, ec);
  if (ec) {
    std::error_code back;
    if (moved_aside) fs::rename(old, world, back);
    if (moved_aside && !back) fs::remove(aside, back);
    return fail("Не удалось восстановить мир: " + platform::os_error_text(ec));
  }
  unpack_dir.clear();
  if (moved_aside) fs::remove_all(aside, ec);  // a leftover old world is harmless
  return result;
}

}  // namespace

void remove_restore_leftovers(const fs::path& saves) {
  std::vector<fs::path> unpacked, aside;
  for (const auto& e : platform::folder_entries(saves)) {
    const std::string name = e.path().filename().native();
    if (platform::entry_kind(e.path()) != platform::EntryKind::Folder) continue;
    if (name.starts_with(kUnpackPrefix)) unpacked.push_back(e.path());
    else if (name.starts_with(kSetAsidePrefix)) aside.push_back(e.path());
  }
  std::error_code rec;
  for (const auto& p : unpacked) fs::remove_all(p, rec);
  for (const auto& dir : aside) {
    // A world set aside by itself, not in a folder of its own, cannot be told
    // where it belongs: it stays for the player to find.
    std::error_code e2;
    if (fs::exists(dir / "level.dat", e2)) continue;
    // A world whose place is still empty goes back; one whose place the
    // restored world took is the old copy, kept in the safety backup as well.
    bool kept = false;
    std::error_code ec;
    for (const auto& w : platform::folder_entries(dir, ec)) {
      if (platform::entry_kind(w.path()) != platform::EntryKind::Folder) {
        kept = true;
        continue;
      }
      const fs::path place = saves / w.path().filename();
      std::error_code back;
      if (!exists_no_follow(place)) fs::rename(w.path(), place, back);
      kept = kept || back;
    }
    if (!ec && !kept) fs::remove_all(dir, rec);
  }
}

OrderedJson RestoreResult::to_json() const {
  return json_record({
      {"folder", folder},
      {"safety", or_null(safety)},
  });
}

std::string world_in_use_text(const std::string& folder) {
  return "Мир «" + folder + "» сейчас открыт в игре — закройте игру и повторите";
}

Result<RestoreResult> restore_world_backup_blocking(const InstanceFolder& where, const fs::path& path,
                                                    const RestoreLimits& limits) {
  OSTREL_TRY(fs::path archive, check_backup_path(where, path));
  const fs::path saves = where.path() / "saves";
  std::error_code ec;
  fs::create_directories(saves, ec);
  if (ec) return fail(io_error_text(saves, ec));
  // A linked saves folder would put the world somewhere else entirely.
  if (!lies_within(saves, where.path())) return fail("Папка saves ведёт за пределы установки");
  // One restore into a saves folder at a time, across processes; what an
  // earlier one left is cleared under the same lock, so it is never another's.
  platform::FolderLock lock(saves);
  remove_restore_leftovers(saves);
  const std::string stamp = backup_timestamp();
  fs::path unpack_dir;
  auto r = unpack_and_swap(where, archive, saves, stamp, limits, unpack_dir);
  if (!unpack_dir.empty()) fs::remove_all(unpack_dir, ec);
  return r;
}

}  // namespace ostrel
