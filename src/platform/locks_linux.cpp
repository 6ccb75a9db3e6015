/*
 * Builds the locks on flock, which ties a lock to the open file description: keeping fd_ open
 * holds it, and the destructor's close lets it go.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/locks.h"

namespace ostrel::platform {

FileLock::FileLock(const std::filesystem::path& path, LockWait wait)
    : FileLock(path, O_RDWR | O_CREAT | O_NOFOLLOW, wait) {}

FileLock::FileLock(const std::filesystem::path& path, int open_flags, LockWait wait) {
  fd_ = ::open(path.c_str(), open_flags | O_CLOEXEC, 0600);
  if (fd_ < 0) return;
  while (::flock(fd_, LOCK_EX | (wait == LockWait::No ? LOCK_NB : 0)) != 0) {
    // A signal only restarts the wait; with LOCK_NB a lock held elsewhere ends here too, leaving
    // fd_ at -1.
    if (errno != EINTR) {
      ::close(fd_);
      fd_ = -1;
      return;
    }
  }
}

FileLock::~FileLock() {
  if (fd_ >= 0) ::close(fd_);  // closing releases the lock
}

FolderLock::FolderLock(const std::filesystem::path& dir, LockWait wait)
    : FileLock(dir, O_RDONLY | O_DIRECTORY, wait) {}

}  // namespace ostrel::platform
