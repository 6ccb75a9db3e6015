/*
 * Writes a download into a file of its own beside the target and renames it into place once
 * complete. A SideFile goes through open, write and commit; commit closes the file itself, and the
 * destructor removes whatever was not committed. The first system error is kept in error_ for the
 * message. The process id in the name lets a later run tell leftovers from files still being
 * written.
 */
#include "core/side_file.h"

#include <atomic>
#include <cerrno>
#include <system_error>

#include "core/fs_util.h"
#include "platform/files.h"
#include "platform/locks.h"
#include "platform/process.h"

namespace fs = std::filesystem;

namespace ostrel {

namespace {

constexpr std::string_view kMarker = ".part-";

bool all_digits(std::string_view s) {
  if (s.empty() || s.size() > 19) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

fs::path side_file_name(const fs::path& target) {
  // Shared by all threads and raised atomically, so no two names in one process are alike.
  static std::atomic<uint64_t> next{0};
  fs::path p = target;
  p += std::string(kMarker) + std::to_string(platform::current_pid()) + "-" + std::to_string(++next);
  return p;
}

std::optional<int> side_file_owner(std::string_view name) {
  // The last marker counts, since the target's own name may contain one: "a.part-b.part-4120-7"
  // gives 4120.
  auto at = name.rfind(kMarker);
  if (at == std::string_view::npos || at == 0) return std::nullopt;
  std::string_view rest = name.substr(at + kMarker.size());
  auto dash = rest.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  std::string_view pid = rest.substr(0, dash);
  // Nine digits at most keep stoi within int, so it cannot throw.
  if (!all_digits(pid) || !all_digits(rest.substr(dash + 1)) || pid.size() > 9) return std::nullopt;
  return std::stoi(std::string(pid));
}

void remove_stale_side_files(const fs::path& target) {
  const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
  const std::string prefix = target.filename().string() + std::string(kMarker);
  for (const auto& e : platform::folder_entries(dir)) {
    const fs::path& p = e.path();
    std::string name = p.filename().string();
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    auto owner = side_file_owner(name);
    // This process is alive too, so its own running downloads are spared.
    if (!owner || platform::process_alive(*owner)) continue;
    std::error_code e2;
    if (fs::is_regular_file(fs::symlink_status(p, e2))) fs::remove(p, e2);
  }
}

SideFile::SideFile(const fs::path& target) : target_(target), path_(side_file_name(target)) {}

SideFile::~SideFile() {
  if (!done_) discard();
}

Status SideFile::open() {
  // "x": a name that exists is not ours to write into.
  file_ = std::fopen(path_.c_str(), "wbx");
  if (!file_) {
    error_ = errno;
    return fail(failure());
  }
  buffer_.resize(1 << 16);
  // The stream uses this buffer until it is closed, so buffer_ must not be resized or freed while
  // file_ is open.
  std::setvbuf(file_, buffer_.data(), _IOFBF, buffer_.size());
  return {};
}

bool SideFile::write(std::string_view data) {
  if (data.empty()) return true;
  if (!file_) {
    if (!error_) error_ = EBADF;
    return false;
  }
  if (std::fwrite(data.data(), 1, data.size(), file_) != data.size()) {
    error_ = errno ? errno : EIO;
    return false;
  }
  return true;
}

Status SideFile::finish() {
  if (!file_) return error_ ? fail(failure()) : Status{};
  bool ok = std::fflush(file_) == 0;
  if (!ok) error_ = errno ? errno : EIO;
  // Closing can still report a failed write, so it is checked too, but an earlier flush error
  // keeps precedence. The stream is gone either way.
  if (std::fclose(file_) != 0 && ok) {
    ok = false;
    error_ = errno ? errno : EIO;
  }
  file_ = nullptr;
  if (!ok) return fail(failure());
  return {};
}

std::string SideFile::failure() const { return io_error_text(path_, error_ ? error_ : EIO); }

Status SideFile::commit(const std::function<bool(const fs::path&)>& already_good) {
  OSTREL_CHECK(finish());
  // The lock spans both the check and the rename, so no other launcher can place the target
  // between them.
  platform::FolderLock lock(target_.has_parent_path() ? target_.parent_path() : fs::path("."));
  if (already_good && already_good(target_)) {
    discard();
    done_ = true;
    return {};
  }
  std::error_code ec;
  fs::rename(path_, target_, ec);
  if (ec) {
    discard();
    done_ = true;
    return fail(io_error_text(target_, ec));
  }
  done_ = true;
  return {};
}

// Can be repeated: a closed stream is skipped and a missing file ignored.
void SideFile::discard() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
  std::error_code ec;
  fs::remove(path_, ec);
}

}  // namespace ostrel
