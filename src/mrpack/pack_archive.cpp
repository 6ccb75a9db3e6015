/*
 * Reads pack archives through libzip and copies their override folders into an instance in two
 * passes. The first pass walks the entries once per prefix, maps names to targets inside the
 * folder and sums the declared sizes into a plan. The second pass creates folders and streams the
 * planned files, so a refusal during planning leaves the disk untouched. The plan holds entry
 * indexes, which mean something only while the same ZipArchive is open. FreshInstance works
 * separately: pick() proposes a folder name and create() claims it on disk.
 */
#include "mrpack/pack_archive.h"

#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <vector>

#include "core/fs_util.h"
#include "core/instance_json.h"
#include "core/instance_paths.h"
#include "core/log.h"
#include "core/text.h"
#include "core/zip_util.h"

namespace fs = std::filesystem;

namespace ostrel::mrpack {

namespace {

// Held in a local ZipFile, so the entry stream is closed on every early return of the functions
// that read.
struct FileCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};
using ZipFile = std::unique_ptr<zip_file_t, FileCloser>;

// Past 1 MiB, a file packed more than 200 times smaller is a bomb, not data.
constexpr uint64_t kRatioCheckedFrom = 1ull << 20;
// Compared with a whole-number quotient: 2,009,999 bytes from 10,000 give 200 and pass, 2,010,000
// give 201 and are refused.
constexpr uint64_t kMaxRatio = 200;
// Many small entries of nothing pass the check above; what is unpacked as a
// whole is held to a ratio no real pack reaches, even one of text, once it
// would come to more than a few of its files. The ratio is taken against the
// packed size of those same entries: bytes the copy never reads (other
// entries, padding) cannot buy room for it.
constexpr uint64_t kWholeRatioCheckedFrom = 16ull << 20;
constexpr uint64_t kMaxWholeRatio = 100;

// Also true for an empty part, so the caller drops empty parts before asking.
bool only_dots_and_blanks(std::string_view part) {
  for (char c : part)
    if (c != '.' && c != ' ') return false;
  return true;
}

// Failure is reported through `error`; the empty name returned with it is no answer, so the caller
// must check the status first.
std::string entry_name(zip_t* z, uint64_t index, Status& error) {
  const char* raw = zip_get_name(z, index, 0);
  if (!raw) {
    error = fail(zip_error_text(z));
    return {};
  }
  std::string name = raw;
  // Prefixes are written with "/", so "overrides\mods\a.jar" has to become "overrides/mods/a.jar"
  // before it can match one.
  for (auto& c : name)
    if (c == '\\') c = '/';
  return name;
}

// Streams one entry into a new or truncated file, counting toward the copy's
// limit; the entry stops at the size it declared.
Status copy_entry(zip_t* z, uint64_t index, const fs::path& target, uint64_t declared, uint64_t& extracted,
                  uint64_t limit) {
  // Opened before the target, so an entry that cannot be read does not truncate a file already
  // there.
  ZipFile in(zip_fopen_index(z, index, 0));
  if (!in) return fail(zip_error_text(z));
  std::FILE* out = std::fopen(target.c_str(), "wb");
  if (!out) return fail(io_error_text(target, errno));
  std::vector<char> buf(1 << 16);
  Status result;
  // `written` counts this entry alone, while `extracted` runs on across all entries of the copy.
  uint64_t written = 0;
  while (true) {
    zip_int64_t n = zip_fread(in.get(), buf.data(), buf.size());
    if (n < 0) {
      result = fail(path_text(target) + ": " + zip_error_text(in.get()));
      break;
    }
    if (n == 0) break;
    // Both counts grow before the write, so the chunk that crosses a limit never reaches the file.
    // An entry declared as 10 bytes that yields 12 fails on its first chunk.
    extracted += static_cast<uint64_t>(n);
    written += static_cast<uint64_t>(n);
    if (written > declared) {
      result = fail(path_text(target) + ": в архиве больше данных, чем объявлено");
      break;
    }
    if (extracted > limit) {
      result = fail("Файлы overrides занимают больше " + bytes_genitive_ru(limit) + " — распаковка остановлена");
      break;
    }
    if (std::fwrite(buf.data(), 1, static_cast<size_t>(n), out) != static_cast<size_t>(n)) {
      // A short write need not set errno; EIO keeps the message from reporting success.
      result = fail(io_error_text(target, errno ? errno : EIO));
      break;
    }
  }
  // Closing flushes what stdio still buffers, so a full disk may show up only here. An earlier
  // error is kept, as it is the cause.
  if (std::fclose(out) != 0 && result.ok()) result = fail(io_error_text(target, errno ? errno : EIO));
  return result;
}

// One accepted entry. `size` is the declared size that copy_entry later enforces; folders carry 0.
struct Planned {
  uint64_t index;
  fs::path target;
  bool folder;
  uint64_t size;
};

Result<uint64_t> copy_prefixes(const fs::path& archive, const std::vector<std::string>& prefixes,
                               const fs::path& dir, const ExtractLimits& limits) {
  OSTREL_TRY(ZipArchive zip, open_zip_file(archive));
  zip_t* z = zip.handle();
  const uint64_t entries = zip.entry_count();
  // Counts every entry in the archive, not just those under a prefix, because each prefix walks
  // them all.
  if (entries > limits.entries)
    return fail("В архиве сборки слишком много записей (" + std::to_string(entries) + "), допустимо не больше " +
                std::to_string(limits.entries));
  // Everything is checked against what the archive declares before a byte is written.
  std::vector<Planned> plan;
  uint64_t declared = 0, packed = 0;
  // The plan follows the order of the prefixes and targets are opened for truncation, so a file
  // under a later prefix replaces one of the same path from an earlier prefix.
  for (const auto& prefix : prefixes) {
    for (uint64_t i = 0; i < entries; ++i) {
      Status err;
      std::string name = entry_name(z, i, err);
      OSTREL_CHECK(err);
      // The "<=" also passes over the prefix folder's own entry, so `rel` is never empty below.
      if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
      const std::string_view rel = std::string_view(name).substr(prefix.size());
      // One bad path refuses the whole archive. Success here also means zip_entry_relative_path
      // accepts the same text, which the dereference below depends on.
      auto target = path_in_folder(dir, rel);
      if (!target) return fail("Недопустимый путь в overrides: " + name);
      // The import writes instance.json itself; a pack does not set launcher settings.
      if (is_launcher_file(*zip_entry_relative_path(rel))) {
        diag("pack override " + name + " is the launcher's own file, not copied");
        continue;
      }
      // Tested on the converted name, so a folder stored with a closing backslash is recognised
      // too.
      if (name.back() == '/') {
        plan.push_back({i, *target, true, 0});
        continue;
      }
      zip_stat_t st;
      zip_stat_init(&st);
      // libzip marks in `valid` which fields it filled; without a declared size the entry cannot
      // be planned.
      if (zip_stat_index(z, i, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE)) return fail(zip_error_text(z));
      if ((st.valid & ZIP_STAT_COMP_SIZE) && st.size > kRatioCheckedFrom &&
          st.size / std::max<uint64_t>(st.comp_size, 1) > kMaxRatio)
        return fail("Запись " + name + " сжата подозрительно сильно (больше " + std::to_string(kMaxRatio) +
                    ":1) — распаковка остановлена");
      declared += st.size;
      // An entry with no known packed size counts as stored uncompressed, so it adds equally to
      // both sides of the ratio.
      packed += (st.valid & ZIP_STAT_COMP_SIZE) ? st.comp_size : st.size;
      if (declared > limits.bytes)
        return fail("Файлы overrides занимают больше " + bytes_genitive_ru(limits.bytes) + " — распаковка остановлена");
      plan.push_back({i, *target, false, st.size});
    }
  }
  std::error_code ec;
  // For example, 20 MiB declared from 200 KiB packed gives 102 and is refused; exactly 16 MiB is
  // not checked at all.
  if (declared > kWholeRatioCheckedFrom && declared / std::max<uint64_t>(packed, 1) > kMaxWholeRatio)
    return fail(pack_ratio_text(packed, declared, kMaxWholeRatio));
  // The caller's figure wins over asking the system. If the system cannot answer either, the copy
  // goes on without this check.
  std::optional<uint64_t> available = limits.free_bytes;
  if (!available)
    if (const auto space = fs::space(dir, ec); !ec) available = space.available;
  if (available && *available < declared)
    return fail("Недостаточно места на диске: файлам overrides нужно " + bytes_ru(declared) + ", свободно " +
                std::to_string(*available));

  uint64_t count = 0;
  uint64_t extracted = 0;
  for (const auto& p : plan) {
    if (p.folder) {
      fs::create_directories(p.target, ec);
      if (ec) return fail(io_error_text(p.target, ec));
      continue;
    }
    // An archive may list files without entries for their folders, so the parent is made for each
    // file; one that exists is no error.
    fs::create_directories(p.target.parent_path(), ec);
    if (ec) return fail(io_error_text(p.target.parent_path(), ec));
    OSTREL_CHECK(copy_entry(z, p.index, p.target, p.size, extracted, limits.bytes));
    // Folders are left out of the count that is returned.
    ++count;
  }
  return count;
}

}  // namespace

std::string pack_ratio_text(uint64_t packed, uint64_t declared, uint64_t ratio) {
  const std::string unpacked = "после распаковки " + bytes_ru(declared);
  return "Архив сборки при распаковке вырастает больше чем в " + counted_ru(ratio, "раз", "раза", "раз") +
         ": в архиве " + bytes_ru(packed) + ", " + unpacked + ". Распаковка остановлена.";
}

// zip_discard closes the archive without writing anything back, which suits a handle opened for
// reading only.
void ZipArchive::Closer::operator()(zip* z) const { zip_discard(z); }

ZipArchive::ZipArchive(zip* z) : z_(z) {}
ZipArchive::~ZipArchive() = default;

uint64_t ZipArchive::entry_count() const {
  zip_int64_t n = zip_get_num_entries(z_.get(), 0);
  // A negative answer cast to unsigned would become a huge count, so it is read as no entries.
  return n < 0 ? 0 : static_cast<uint64_t>(n);
}

Result<std::optional<std::string>> ZipArchive::read_entry(std::string_view name, uint64_t max_bytes) const {
  // The view may not end in NUL, so a string is made for libzip. With flags 0 the name is matched
  // by case and with its full path.
  zip_int64_t index = zip_name_locate(z_.get(), std::string(name).c_str(), 0);
  if (index < 0) return std::optional<std::string>();
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(z_.get(), static_cast<zip_uint64_t>(index), 0, &st) != 0) return fail(zip_error_text(z_.get()));
  // Refuses by declared size before any data is unpacked; the loop below repeats the limit on real
  // bytes.
  if ((st.valid & ZIP_STAT_SIZE) && st.size > max_bytes)
    return fail(std::string(name) + ": больше " + bytes_genitive_ru(max_bytes));
  ZipFile f(zip_fopen_index(z_.get(), static_cast<zip_uint64_t>(index), 0));
  if (!f) return fail(zip_error_text(z_.get()));
  std::string data;
  std::vector<char> buf(1 << 16);
  while (true) {
    zip_int64_t n = zip_fread(f.get(), buf.data(), buf.size());
    if (n < 0) return fail(zip_error_text(f.get()));
    if (n == 0) break;
    // The stored size may lie; the limit holds for what actually comes out.
    if (data.size() + static_cast<uint64_t>(n) > max_bytes)
      return fail(std::string(name) + ": больше " + bytes_genitive_ru(max_bytes));
    data.append(buf.data(), static_cast<size_t>(n));
  }
  return std::optional<std::string>(std::move(data));
}

Result<ZipArchive> open_zip_file(const fs::path& path) {
  OSTREL_CHECK(check_readable_file(path));
  // No handle exists when opening fails, so libzip reports through this code instead. On success
  // the returned ZipArchive owns the handle.
  int code = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_RDONLY, &code);
  if (!z) return fail("Повреждённый архив сборки: " + zip_error_text(code));
  return ZipArchive(z);
}

std::optional<fs::path> zip_entry_relative_path(std::string_view raw) {
  // Trimming comes before the root test, so blanks in front of a leading slash do not hide it.
  const std::string text = trim_unicode(raw);
  if (text.empty() || text.find('\0') != std::string::npos) return std::nullopt;
  if (text.front() == '/' || text.front() == '\\') return std::nullopt;
  fs::path out;
  size_t start = 0;
  // The last part sets `start` to size + 1, which ends the loop. A closing slash gives one empty
  // part, which is dropped: "mods\./a/" becomes "mods/a".
  while (start <= text.size()) {
    size_t end = text.find_first_of("/\\", start);
    if (end == std::string::npos) end = text.size();
    std::string_view part = std::string_view(text).substr(start, end - start);
    start = end + 1;
    // Has to precede the refusal below, since only_dots_and_blanks would also match ".".
    if (part.empty() || part == ".") continue;
    // ':' names a drive or an alternate data stream on Windows.
    if (part == ".." || part.find(':') != std::string_view::npos || only_dots_and_blanks(part)) return std::nullopt;
    out /= std::string(part);
  }
  // Text such as "./" has only dropped parts and names nothing.
  if (out.empty()) return std::nullopt;
  return out;
}

bool path_taken(const fs::path& p) {
  std::error_code ec;
  // Looks at a link itself, so a dangling link still counts as taken. The error code may be set
  // for a missing path too, so "not found" is answered before it is looked at.
  const auto st = fs::symlink_status(p, ec);
  if (st.type() == fs::file_type::not_found) return false;
  return fs::exists(st) || ec;
}

// Members are initialised in declaration order: dir_ needs game_ and id_ ready, and `game` has
// already been moved from.
FreshInstance::FreshInstance(fs::path game, uint64_t ms)
    : game_(std::move(game)), ms_(ms), id_("m" + std::to_string(ms)), dir_(InstanceFolder{game_, id_}.path()) {}

// Only looks and reserves nothing. After 1000 taken names it returns the next one unchecked, and
// create() settles whether it is free.
FreshInstance FreshInstance::pick(const fs::path& game) {
  uint64_t ms = now_ms();
  for (int i = 0; i < 1000 && path_taken(FreshInstance(game, ms).dir()); ++i) ++ms;
  return FreshInstance(game, ms);
}

Status FreshInstance::create() {
  for (int tries = 0;; ++tries) {
    std::error_code ec;
    fs::create_directories(dir_.parent_path(), ec);
    // create_directory returns false without an error when the folder already exists. That is how
    // a name taken since pick() is told from a real failure, and why the last step must not use
    // create_directories.
    if (!ec && fs::create_directory(dir_, ec)) break;
    if (ec) return fail(io_error_text(dir_, ec));
    // Each retry replaces the whole object, so id() and dir() may differ after create() from what
    // pick() gave.
    if (tries == 1000) return fail(io_error_text(dir_, std::make_error_code(std::errc::file_exists)));
    *this = FreshInstance(game_, ms_ + 1);
  }
  created_ = true;
  return {};
}

// Only the first part counts: "INSTANCE.JSON.bak" matches, "config/instance.json" does not.
bool is_launcher_file(const fs::path& rel) {
  auto first = rel.begin();
  if (first == rel.end()) return false;
  const std::string top = lower_ascii(first->string());
  return top.starts_with("instance.json") || top.starts_with(".ostrel") || top.starts_with("ostrel-");
}

std::optional<fs::path> path_in_folder(const fs::path& root, std::string_view text) {
  auto rel = zip_entry_relative_path(text);
  if (!rel) return std::nullopt;
  fs::path target = root / *rel;
  if (!path_starts_with(target.lexically_normal(), root.lexically_normal())) return std::nullopt;
  return target;
}

Result<uint64_t> extract_mrpack_overrides_blocking(const fs::path& archive, const fs::path& instance_dir,
                                                   const ExtractLimits& limits) {
  return copy_prefixes(archive, {"overrides/", "client-overrides/"}, instance_dir, limits);
}

// The prefix is compared as plain text, so its closing slash matters: "overrides" would also match
// "overrides2/a.txt" and leave "2/a.txt" as the path.
Result<uint64_t> extract_curseforge_overrides_blocking(const fs::path& archive, std::string_view prefix,
                                                       const fs::path& instance_dir, const ExtractLimits& limits) {
  return copy_prefixes(archive, {std::string(prefix)}, instance_dir, limits);
}

}  // namespace ostrel::mrpack
