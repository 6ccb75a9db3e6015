/*
 * Finds the Java programs of a machine and learns each one's major version by running it with
 * -version and reading the banner. list_java_blocking gathers candidates from the game's runtime
 * folders, JAVA_HOME, the vendor folders and PATH, drops repeats, probes the rest and sorts them;
 * check_java_blocking does the same for one path given as text. Since a probe starts a process and
 * can last until its timeout, remembered_java_major_version keeps answers in a small JSON file and
 * trusts one only while the program's real path, size and modification time are unchanged.
 */
#include "game/java_detect.h"

#include <algorithm>
#include <limits>
#include <system_error>

#include "core/fs_util.h"
#include "core/json.h"
#include "core/json_record.h"
#include "core/text.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "game/safe_path.h"
#include "platform/process.h"

namespace ostrel::game {

namespace fs = std::filesystem;

namespace {

// Reads a run of ASCII digits as an unsigned 32-bit number.
std::optional<uint32_t> leading_number(std::string_view s, size_t& pos) {
  // On success pos is left at the first character after the digits: "17.0.2" gives 17 and pos 2.
  size_t start = pos;
  uint64_t v = 0;
  while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
    v = v * 10 + static_cast<uint64_t>(s[pos] - '0');
    // Checked after each digit, so v is at most 32 bits wide before the next multiplication and
    // cannot overflow its 64.
    if (v > std::numeric_limits<uint32_t>::max()) return std::nullopt;
    ++pos;
  }
  if (pos == start) return std::nullopt;
  return static_cast<uint32_t>(v);
}

std::string file_name_of(const std::string& rel) {
  return fs::path(rel).filename().string();
}

// Empty pieces are kept: "a::b" split at ':' gives "a", "", "b", and an empty string gives one
// empty piece.
std::vector<std::string> split_list(const std::string& s, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= s.size()) {
    size_t p = s.find(sep, start);
    // The last piece ends at s.size(), which puts start one past it and ends the loop.
    if (p == std::string::npos) p = s.size();
    out.push_back(s.substr(start, p - start));
    start = p + 1;
  }
  return out;
}

// Links to one program share a key through the resolved path. A path that cannot be resolved
// stands for itself.
std::string dedupe_key(const fs::path& p, const platform::Target& target) {
  std::error_code ec;
  fs::path c = fs::canonical(p, ec);
  std::string k = path_text(ec ? p : c);
  return target.case_insensitive_paths ? lower_unicode(k) : k;
}

}  // namespace

OrderedJson JavaEntry::to_json() const {
  return json_record({
      {"path", path},
      {"major", major},
      {"source", source},
  });
}

JavaSearchPlaces search_places_from_env(const platform::Target& target) {
  JavaSearchPlaces p;
  p.java_home = platform::env("JAVA_HOME");
  p.path_var = platform::env("PATH");
  for (const auto& d : target.java_vendor_dirs) p.vendor_dirs.emplace_back(d);
  return p;
}

// Takes the first quoted text as the version: "17.0.2" gives 17, "1.8.0_392" gives 8, and a bare
// "1" stays 1. Without a pair of quotes, or without a digit right after the first, there is no
// answer.
std::optional<uint32_t> parse_java_version_banner(std::string_view banner) {
  size_t q1 = banner.find('"');
  if (q1 == std::string_view::npos) return std::nullopt;
  size_t q2 = banner.find('"', q1 + 1);
  if (q2 == std::string_view::npos) return std::nullopt;
  std::string_view v = banner.substr(q1 + 1, q2 - q1 - 1);
  size_t pos = 0;
  auto first = leading_number(v, pos);
  if (!first) return std::nullopt;
  if (*first == 1 && pos < v.size()) {
    ++pos;  // "1.8.0_392": the major follows the separator
    return leading_number(v, pos);
  }
  return first;
}

// The version is asked of the console program beside the given one, because javaw on Windows has
// no console. If there is no such neighbour, the given path is run itself.
fs::path java_console_exe(const fs::path& path, const platform::Target& target) {
  fs::path console = path.parent_path() / file_name_of(target.java_console);
  if (regular_file(console)) return console;
  return path;
}

std::optional<uint32_t> java_major_version(const fs::path& path, const platform::Target& target,
                                           std::chrono::milliseconds timeout) {
  fs::path exe = java_console_exe(path, target);
  auto run = platform::run_capture({exe.string(), "-version"}, timeout);
  if (!run || run->timed_out) return std::nullopt;
  // Java prints this banner to its error stream, not to its output. The exit code is not looked
  // at, only whether a version can be read.
  return parse_java_version_banner(utf8_lossy(run->err));
}

fs::path java_probe_cache_file(const fs::path& game_dir) { return game_dir / "ostrel-cache" / "java-probes.json"; }

namespace {

// Enough for every Java a player switches between; the oldest go first.
constexpr size_t kRememberedJavas = 32;
constexpr uint64_t kMaxProbeCacheBytes = 256 << 10;

// What identifies a probed program. The real path is part of it so that a link turned to another
// Java does not get the old one's answer.
struct JavaStamp {
  std::string real;  // the program's real path
  uint64_t size = 0;
  int64_t mtime = 0;  // in the file clock's own ticks
};

// Size and time are read from the resolved file, not from a link to it. If any step fails there is
// no stamp, and the caller probes without the cache.
std::optional<JavaStamp> stamp_of(const fs::path& exe) {
  std::error_code ec;
  JavaStamp st;
  fs::path real = fs::canonical(exe, ec);
  if (ec) return std::nullopt;
  st.real = path_text(real);
  st.size = fs::file_size(real, ec);
  if (ec) return std::nullopt;
  auto t = fs::last_write_time(real, ec);
  if (ec) return std::nullopt;
  st.mtime = static_cast<int64_t>(t.time_since_epoch().count());
  return st;
}

// A file that cannot be read or parsed, or holds something other than an array, counts as empty;
// the next successful probe writes a new one over it.
Json read_probe_cache(const fs::path& file) {
  auto bytes = read_file(file, kMaxProbeCacheBytes);
  if (!bytes) return Json::array();
  auto j = parse_json(*bytes);
  return j && j->is_array() ? std::move(*j) : Json::array();
}

}  // namespace

std::optional<uint32_t> remembered_java_major_version(const fs::path& path, const platform::Target& target,
                                                      const fs::path& cache_file, std::chrono::milliseconds timeout) {
  const fs::path exe = java_console_exe(path, target);
  // Taken before the probe: a program replaced while it answers is probed again next time.
  auto stamp = stamp_of(exe);
  if (!stamp) return java_major_version(path, target, timeout);
  Json cache = read_probe_cache(cache_file);
  Json kept = Json::array();
  for (const Json& e : cache) {
    if (!e.is_object() || !e.contains("path") || !e["path"].is_string()) continue;
    // Entries of other programs are carried over. One of this program that fails the test below is
    // not, so the new answer replaces it instead of standing beside it.
    if (e["path"].get<std::string>() != stamp->real) {
      kept.push_back(e);
      continue;
    }
    auto size = e.find("size"), mtime = e.find("mtime"), major = e.find("major");
    // Each type is checked before its get, since the file may hold anything. A major of 0 or one
    // beyond 32 bits is a miss like a changed size or time.
    if (size != e.end() && size->is_number_unsigned() && size->get<uint64_t>() == stamp->size &&
        mtime != e.end() && mtime->is_number_integer() && mtime->get<int64_t>() == stamp->mtime &&
        major != e.end() && major->is_number_unsigned() && major->get<uint64_t>() > 0 &&
        major->get<uint64_t>() <= std::numeric_limits<uint32_t>::max())
      return static_cast<uint32_t>(major->get<uint64_t>());
  }
  auto probed = java_major_version(path, target, timeout);
  // A failure is not remembered: a Java that was only too slow this time is asked again at the
  // next call.
  if (!probed) return probed;
  // The newest last; a cache that cannot be written costs only the next probe.
  kept.push_back(Json{{"path", stamp->real}, {"size", stamp->size}, {"mtime", stamp->mtime}, {"major", *probed}});
  while (kept.size() > kRememberedJavas) kept.erase(kept.begin());
  std::error_code ec;
  fs::create_directories(cache_file.parent_path(), ec);
  (void)write_file_atomic(cache_file, dump_compact(kept));
  return probed;
}

std::vector<fs::path> system_java_candidates(const platform::Target& target, const JavaSearchPlaces& places) {
  std::vector<fs::path> all;
  const fs::path program(target.java_program);
  if (places.java_home) all.push_back(fs::path(*places.java_home) / program);
  for (const auto& vendor : places.vendor_dirs) {
    std::vector<fs::path> subs = platform::subfolders(vendor);
    // Descending by text, not by number: "jdk-21" comes before "jdk-17", but "jdk-9" comes before
    // both.
    std::sort(subs.begin(), subs.end(), [](const fs::path& a, const fs::path& b) { return b < a; });
    for (const auto& s : subs) all.push_back(s / program);
  }
  if (places.path_var) {
    for (const auto& dir : split_list(*places.path_var, target.path_list_separator)) {
      if (dir.empty()) continue;
      // A PATH entry is already the folder of the programs, so only the file name is added. With
      // "bin/java" as the program, JAVA_HOME "/x" and the PATH entry "/x/bin" both lead to
      // "/x/bin/java".
      all.push_back(fs::path(dir) / program.filename());
    }
  }
  std::vector<fs::path> out;
  for (auto& p : all) {
    if (!regular_file(p)) continue;
    // Drops a path only when it equals the one kept just before it; repeats further apart are left
    // to make_java_entry.
    if (!out.empty() && out.back() == p) continue;
    out.push_back(std::move(p));
  }
  return out;
}

std::vector<JavaCandidate> mojang_runtime_javaw(const std::vector<fs::path>& runtime_dirs,
                                                const platform::Target& target) {
  std::vector<JavaCandidate> out;
  for (const auto& d : runtime_dirs) {
    fs::path name = d.filename();
    if (name.empty()) continue;
    // The folder's name occurs twice in the layout: "runtime/N" leads to "runtime/N", the
    // platform, "N" again and then the program.
    fs::path exe = d / target.runtime_platform / name / fs::path(target.java_program);
    if (regular_file(exe)) out.push_back({exe, "mojang"});
  }
  return out;
}

std::vector<JavaEntry> make_java_entry(const std::vector<JavaCandidate>& candidates, std::set<std::string>& seen,
                                       const platform::Target& target) {
  std::vector<JavaEntry> out;
  for (const auto& c : candidates) {
    // The key is taken before the probe, so a Java that fails is not run again under another path.
    // The first candidate wins and its source is the one shown; the caller's set carries this over
    // to later calls.
    if (!seen.insert(dedupe_key(c.path, target)).second) continue;
    auto major = java_major_version(c.path, target);
    if (!major) continue;
    out.push_back({path_text(c.path), *major, c.source});
  }
  return out;
}

Result<JavaEntry> check_java_blocking(std::string_view text, const platform::Target& target) {
  fs::path p(trim_unicode(text));
  std::error_code ec;
  // A folder is taken as a Java's home, and the target's relative program path is added to it.
  if (fs::is_directory(p, ec)) p /= fs::path(target.java_program);
  std::string name = p.filename().string();
  // The name is checked before anything is run, so a wrong file picked by mistake is refused
  // instead of started. The comparison is in lower case, so the target's list must be too.
  bool known = is_valid_utf8(name) &&
               std::find(target.java_names.begin(), target.java_names.end(), lower_unicode(name)) !=
                   target.java_names.end();
  if (!known) return fail("Выберите файл java.exe или javaw.exe (папка bin в каталоге Java)");
  // The target's own program is preferred when it stands beside the chosen one, so choosing
  // java.exe can give back javaw.exe.
  fs::path windowless = p.parent_path() / fs::path(target.java_program).filename();
  if (regular_file(windowless)) p = windowless;
  auto major = java_major_version(p, target);
  if (!major) return fail("Эта Java не запускается: " + path_text(p));
  return JavaEntry{path_text(p), *major, "system"};
}

std::vector<JavaEntry> list_java_blocking(const fs::path& game_dir, const platform::Target& target,
                                          const JavaSearchPlaces& places) {
  // The game's runtimes go first, so a program also found through the system places keeps "mojang"
  // as its source.
  std::vector<JavaCandidate> candidates = mojang_runtime_javaw(platform::subfolders(game_dir / "runtime"), target);
  for (auto& p : system_java_candidates(target, places)) candidates.push_back({std::move(p), "system"});
  std::set<std::string> seen;
  std::vector<JavaEntry> entries = make_java_entry(candidates, seen, target);
  // Highest major first; within one major "mojang" sorts before "system" by its text, and the
  // stable sort leaves the remaining ties in search order.
  std::stable_sort(entries.begin(), entries.end(), [](const JavaEntry& a, const JavaEntry& b) {
    if (a.major != b.major) return a.major > b.major;
    return a.source < b.source;
  });
  return entries;
}

}  // namespace ostrel::game
