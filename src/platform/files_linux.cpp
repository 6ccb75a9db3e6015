/*
 * Implements the file operations on Linux system calls, reporting errors as codes or plain
 * results. Opened descriptors carry O_CLOEXEC, so programs started by the launcher do not inherit
 * them. FileReader owns its descriptor from a successful constructor to its destructor, and fd_ of
 * -1 marks a reader that failed to open.
 */
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "platform/files.h"

namespace ostrel::platform {
namespace {
// Call it straight after the failed call, before another one can change errno.
std::error_code last_error() { return std::error_code(errno, std::generic_category()); }

}  // namespace

std::error_code replace_file(const std::filesystem::path& path, std::string_view data) {
  static std::atomic<unsigned> counter{0};
  auto tmp = path;
  // The process id and the counter keep apart the temporary files of parallel writers to one path.
  // The file stays in the target's folder because rename cannot cross file systems.
  tmp += ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return last_error();
  // The error arrives as an argument, so it is captured before close and unlink can overwrite
  // errno.
  auto abandon = [&](std::error_code ec) {
    ::close(fd);
    ::unlink(tmp.c_str());
    return ec;
  };
  size_t off = 0;
  while (off < data.size()) {
    ssize_t n = ::write(fd, data.data() + off, data.size() - off);
    if (n < 0) {
      // A signal may interrupt the write before any byte is taken, so it is tried again; a partial
      // write just moves off forward.
      if (errno == EINTR) continue;
      return abandon(last_error());
    }
    off += static_cast<size_t>(n);
  }
  // Flushed before the rename, or a crash could leave the final name on data that had not reached
  // the disk.
  if (::fsync(fd) != 0) return abandon(last_error());
  // Does not go through abandon, which would close the descriptor a second time.
  if (::close(fd) != 0) {
    auto ec = last_error();
    ::unlink(tmp.c_str());
    return ec;
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    auto ec = last_error();
    ::unlink(tmp.c_str());
    return ec;
  }
  return {};
}

FileReader::FileReader(const std::filesystem::path& path, Links links) {
  int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  if (links == Links::Refuse) flags |= O_NOFOLLOW;
  fd_ = ::open(path.c_str(), flags);
  if (fd_ < 0) {
    error_ = last_error();
    // O_NOFOLLOW answers ELOOP for a link: it is no regular file of its own.
    if (links == Links::Refuse && errno == ELOOP) not_regular_ = true;
    return;
  }
  struct stat st;
  // Examines the open descriptor, not the path, so the file checked is the one later read even if
  // the path is replaced meanwhile.
  const bool stated = ::fstat(fd_, &st) == 0;
  if (!stated || !S_ISREG(st.st_mode)) {
    // A folder says so in the system's words; pipes and devices get EINVAL.
    error_ = !stated ? last_error()
             : S_ISDIR(st.st_mode) ? std::make_error_code(std::errc::is_a_directory)
                                   : std::make_error_code(std::errc::invalid_argument);
    not_regular_ = stated;
    ::close(fd_);
    fd_ = -1;
    return;
  }
  size_ = static_cast<uint64_t>(st.st_size);
  // Reads of a regular file never wait anyway; blocking mode keeps them plain.
  ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
}

bool same_file(const std::filesystem::path& a, const std::filesystem::path& b) {
  struct stat sa, sb;
  // An inode number is unique only within its device, so both must match. stat follows links, so a
  // link and its target count as one file.
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

EntryKind entry_kind(const std::filesystem::path& path) {
  struct stat st;
  // Any failure of lstat gives Missing, including a parent folder that may not be searched.
  if (::lstat(path.c_str(), &st) != 0) return EntryKind::Missing;
  if (S_ISREG(st.st_mode)) return EntryKind::File;
  if (S_ISDIR(st.st_mode)) return EntryKind::Folder;
  if (S_ISLNK(st.st_mode)) return EntryKind::Link;
  return EntryKind::Other;
}

FileReader::~FileReader() {
  if (fd_ >= 0) ::close(fd_);
}

// May return fewer bytes than asked before the end of the file, so callers loop until 0.
long FileReader::read(char* buf, std::size_t len) {
  if (fd_ < 0) return -1;
  while (true) {
    ssize_t n = ::read(fd_, buf, len);
    if (n >= 0) return static_cast<long>(n);
    if (errno == EINTR) continue;
    error_ = last_error();
    return -1;
  }
}

bool file_locked_by_other(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY);
  if (fd < 0) return false;
  struct flock fl {};
  // A write lock conflicts with read and write locks alike, so asking about one reveals either
  // kind.
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  // Start 0 with length 0 covers the whole file, however long it grows.
  fl.l_len = 0;
  // An open-file-description query sees the locks of this process too.
  const bool locked = ::fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
  ::close(fd);
  return locked;
}

bool run_on_thread_with_stack(std::size_t stack_bytes, const std::function<void()>& fn) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  pthread_attr_setstacksize(&attr, stack_bytes);
  pthread_t th;
  int rc = pthread_create(
      &th, &attr,
      [](void* p) -> void* {
        (*static_cast<const std::function<void()>*>(p))();
        return nullptr;
      },
      const_cast<std::function<void()>*>(&fn));
  pthread_attr_destroy(&attr);
  if (rc != 0) return false;
  // The thread uses fn through a bare pointer, so this wait is also what keeps fn alive until the
  // thread is done.
  pthread_join(th, nullptr);
  return true;
}

}  // namespace ostrel::platform
