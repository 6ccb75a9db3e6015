/*
 * Answers questions about memory, graphics and volumes by reading kernel text and directories,
 * with parsers kept apart from the reading so they work on any text. A file that cannot be opened
 * becomes empty text, which the parsers turn into no answer or an empty list. Volume listing joins
 * the parsed mount table with a free-space query for each mount of a local type.
 */
#include "platform/system_info.h"

#include <sys/statvfs.h>

#include <array>
#include <charconv>
#include <fstream>
#include <sstream>
#include <string>

namespace ostrel::platform {
namespace {

std::string slurp(const char* path) {
  // Read to the end of the stream, not by size: files under /proc report a size of 0.
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The views point into `text`, which must outlive them. Empty lines are kept, but a final newline
// adds none: "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> out;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    out.push_back(text.substr(pos, end - pos));
    pos = end + 1;
  }
  return out;
}

// "MemTotal:       16318480 kB" -> bytes
std::optional<uint64_t> meminfo_value(std::string_view text, std::string_view key) {
  for (std::string_view line : lines_of(text)) {
    // The colon must follow at once, so a longer name that begins with the key does not match.
    if (line.size() <= key.size() || line.substr(0, key.size()) != key || line[key.size()] != ':') continue;
    std::string_view rest = line.substr(key.size() + 1);
    // from_chars does not skip leading blanks, so they are cut off first.
    size_t a = rest.find_first_not_of(" \t");
    if (a == std::string_view::npos) return std::nullopt;
    rest = rest.substr(a);
    uint64_t v = 0;
    auto [p, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), v);
    if (ec != std::errc()) return std::nullopt;
    std::string_view unit(p, rest.data() + rest.size() - p);
    // 16318480 kB becomes 16318480 * 1024 = 16710123520 bytes; a number without the unit is
    // returned as it stands.
    if (unit.find("kB") != std::string_view::npos) v *= 1024;
    return v;
  }
  return std::nullopt;
}

// Mount points escape blank, tab, newline and backslash as \ooo.
std::string unescape_mount(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 3 < s.size()) {
      auto o = s.substr(i + 1, 3);
      // A first digit of at most 3 keeps the value within one byte: \377 is 255. \040 gives 4 * 8
      // = 32, a blank; anything else is copied unchanged.
      if (o[0] >= '0' && o[0] <= '3' && o[1] >= '0' && o[1] <= '7' && o[2] >= '0' && o[2] <= '7') {
        out.push_back(static_cast<char>((o[0] - '0') * 64 + (o[1] - '0') * 8 + (o[2] - '0')));
        i += 3;
        continue;
      }
    }
    out.push_back(s[i]);
  }
  return out;
}

}  // namespace

bool gpu_render_node_present() {
  std::error_code ec;
  // A missing /dev/dri sets `ec` and ends the loop, so the answer is false without an exception.
  // "renderD128" counts, "card0" does not.
  for (auto it = std::filesystem::directory_iterator("/dev/dri", ec); !ec && it != std::filesystem::directory_iterator();
       it.increment(ec))
    if (it->path().filename().string().rfind("renderD", 0) == 0) return true;
  return false;
}

std::optional<MemoryStatus> parse_meminfo(std::string_view text) {
  auto total = meminfo_value(text, "MemTotal");
  auto avail = meminfo_value(text, "MemAvailable");
  if (!total || !avail) return std::nullopt;
  return MemoryStatus{*total, *avail};
}

std::optional<MemoryStatus> memory_status() { return parse_meminfo(slurp("/proc/meminfo")); }

std::vector<MountLine> parse_mounts(std::string_view text) {
  std::vector<MountLine> out;
  for (std::string_view line : lines_of(text)) {
    // device mount-point type options dump pass
    std::array<std::string_view, 3> f;
    size_t n = 0, i = 0;
    while (n < f.size() && i < line.size()) {
      size_t a = line.find_first_not_of(' ', i);
      if (a == std::string_view::npos) break;
      size_t b = line.find(' ', a);
      if (b == std::string_view::npos) b = line.size();
      f[n++] = line.substr(a, b - a);
      i = b;
    }
    // A line with fewer than three fields is dropped. "/dev/sda1 /mnt/my\040disk ext4 rw 0 0"
    // gives "/mnt/my disk" and "ext4", both copied so they outlive `text`.
    if (n < 3) continue;
    out.push_back({std::filesystem::path(unescape_mount(f[1])), std::string(f[2])});
  }
  return out;
}

// Names must match exactly, and a type not in the list counts as local: "ext4" does, and so does a
// "fuse." type not named here.
bool is_local_drive_type(std::string_view t) {
  static constexpr std::string_view kNot[] = {
      // network
      "nfs", "nfs4", "cifs", "smbfs", "smb3", "ncpfs", "afs", "ceph", "glusterfs", "fuse.sshfs",
      "fuse.rclone", "davfs", "fuse.davfs2", "lustre", "gfs2", "ocfs2",
      // memory
      "tmpfs", "ramfs",
      // optical
      "iso9660", "udf",
      // pseudo
      "proc", "sysfs", "devtmpfs", "devpts", "cgroup", "cgroup2", "securityfs", "debugfs", "tracefs",
      "pstore", "bpf", "mqueue", "hugetlbfs", "configfs", "fusectl", "autofs", "binfmt_misc",
      "efivarfs", "rpc_pipefs", "nsfs", "selinuxfs"};
  for (auto n : kNot)
    if (t == n) return false;
  return true;
}

std::vector<Volume> list_volumes() {
  std::vector<Volume> out;
  for (auto& m : parse_mounts(slurp("/proc/self/mounts"))) {
    Volume v{m.mount_point, std::nullopt};
    if (is_local_drive_type(m.fs_type)) {
      struct statvfs s {};
      // Blocks are counted in f_frsize units, and both factors are widened before multiplying:
      // 1000000 blocks of 4096 are 4096000000 bytes, more than 32 bits hold.
      if (::statvfs(m.mount_point.c_str(), &s) == 0)
        v.free_bytes = static_cast<uint64_t>(s.f_bfree) * static_cast<uint64_t>(s.f_frsize);
    }
    out.push_back(std::move(v));
  }
  return out;
}

}  // namespace ostrel::platform
