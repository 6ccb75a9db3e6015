// Exclusive advisory locks shared by every process of this user: on a lock
// file, or on a folder itself (nothing is created inside it). Each is held
// until destroyed and waits while another holder has it, unless it is only
// tried (LockWait::No): then it is not held while another holder has it.
#pragma once
#include <filesystem>

namespace ostrel::platform {

enum class LockWait { Yes, No };

class FileLock {
 public:
  // The lock file is made when missing.
  explicit FileLock(const std::filesystem::path& path, LockWait wait = LockWait::Yes);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  // False when the lock file could not be opened (the holder goes on unlocked).
  bool held() const { return fd_ >= 0; }

 protected:
  FileLock(const std::filesystem::path& path, int open_flags, LockWait wait = LockWait::Yes);

 private:
  int fd_ = -1;
};

class FolderLock : public FileLock {
 public:
  explicit FolderLock(const std::filesystem::path& dir, LockWait wait = LockWait::Yes);
};

}  // namespace ostrel::platform
