// Listings of one folder, as the kernel saw them (inotify): every listing
// opens the folder and reads its entries. What happens to the files inside
// does not count. Events are queued when they happen, so a count taken after
// the work is done holds all of it.
#pragma once
#include <sys/inotify.h>
#include <unistd.h>

#include <cstddef>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

namespace ostrel::test {

class FolderReads {
 public:
  explicit FolderReads(const std::filesystem::path& dir) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (fd_ >= 0) wd_ = inotify_add_watch(fd_, dir.c_str(), IN_OPEN | IN_ACCESS | IN_ONLYDIR);
  }
  ~FolderReads() {
    if (fd_ >= 0) close(fd_);
  }
  FolderReads(const FolderReads&) = delete;
  FolderReads& operator=(const FolderReads&) = delete;

  bool watching() const { return wd_ >= 0; }
  // Reads of the folder's entries so far. Identical events in a row are
  // merged by the kernel, so each listing counts at least once and at most
  // as often as it read.
  size_t reads() {
    alignas(inotify_event) char buf[64 * 1024];
    while (true) {
      const ssize_t n = read(fd_, buf, sizeof buf);
      if (n <= 0) break;
      for (ssize_t at = 0; at < n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
        if (e->mask & IN_Q_OVERFLOW) overflowed_ = true;
        if (e->wd == wd_ && e->len == 0 && (e->mask & IN_ACCESS)) ++reads_;
        at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
      }
    }
    return reads_;
  }
  bool overflowed() const { return overflowed_; }

 private:
  int fd_;
  int wd_ = -1;
  size_t reads_ = 0;
  bool overflowed_ = false;
};

// One folder of the instance an import is making, watched from the first
// call on: made from a file's request, when the folder is there.
class ImportFolderReads {
 public:
  void start(const std::filesystem::path& instances, const std::string& folder) {
    std::lock_guard lk(mu_);
    if (reads_) return;
    for (const auto& e : std::filesystem::directory_iterator(instances))
      if (std::filesystem::is_directory(e.path() / folder)) reads_.emplace(e.path() / folder);
  }
  // Reads since the start; nothing when the watch never began.
  std::optional<size_t> reads() {
    std::lock_guard lk(mu_);
    if (!reads_ || !reads_->watching() || reads_->overflowed()) return std::nullopt;
    const size_t n = reads_->reads();
    if (reads_->overflowed()) return std::nullopt;
    return n;
  }

 private:
  std::mutex mu_;
  std::optional<FolderReads> reads_;
};

}  // namespace ostrel::test
