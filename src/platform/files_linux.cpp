#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/files.h"

namespace ostrel::platform {
namespace {
std::error_code last_error() { return std::error_code(errno, std::generic_category()); }

bool stays_inside(std::string_view name) {
  if (name.empty() || name.front() == '/' || name.find('\0') != std::string_view::npos) return false;
  for (size_t start = 0; start <= name.size();) {
    size_t end = std::min(name.find('/', start), name.size());
    if (name.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  return true;
}

}  // namespace

std::error_code replace_file(const std::filesystem::path& path, std::string_view data) {
  static std::atomic<unsigned> counter{0};
  auto tmp = path;
  tmp += ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return last_error();
  auto abandon = [&](std::error_code ec) {
    ::close(fd);
    ::unlink(tmp.c_str());
    return ec;
  };
  size_t off = 0;
  while (off < data.size()) {
    ssize_t n = ::write(fd, data.data() + off, data.size() - off);
    if (n < 0) {
      if (errno == EINTR) continue;
      return abandon(last_error());
    }
    off += static_cast<size_t>(n);
  }
  if (::fsync(fd) != 0) return abandon(last_error());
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
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

EntryKind entry_kind(const std::filesystem::path& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return EntryKind::Missing;
  if (S_ISREG(st.st_mode)) return EntryKind::File;
  if (S_ISDIR(st.st_mode)) return EntryKind::Folder;
  if (S_ISLNK(st.st_mode)) return EntryKind::Link;
  return EntryKind::Other;
}

FileReader::~FileReader() {
  if (fd_ >= 0) ::close(fd_);
}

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

// A run of names of one check, with their answers.
struct FileSizeCheck::Chunk {
  static constexpr size_t kNames = 128;
  std::string_view names[kNames];
  std::optional<uint64_t> sizes[kNames];
  size_t count = 0;
};

// What the caller and the helper threads share. Helpers are not waited for,
// only the chunks they took: one that comes late finds none queued and touches
// nothing of the caller's. The last one out frees this.
struct FileSizeCheck::Shared {
  static constexpr size_t kHelperStack = 64 * 1024;

  int dir = -1;
  std::atomic<int> refs{1};
  std::atomic<size_t> to_start{0};  // helpers the first helper starts
  std::mutex mutex;
  std::condition_variable wake;      // helpers: a chunk is queued, or no more will come
  std::condition_variable finished;  // the caller: a chunk is done
  std::vector<std::unique_ptr<Chunk>> chunks;  // every chunk, in order
  std::deque<Chunk*> queued;
  size_t done = 0;
  size_t in_flight = 0;  // taken, not yet done
  bool closed = false;   // no more chunks will come

  ~Shared() {
    if (dir >= 0) ::close(dir);
  }

  void release() {
    if (refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }

  bool start_helper() {
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return false;
    pthread_attr_setstacksize(&attr, kHelperStack);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    refs.fetch_add(1, std::memory_order_relaxed);
    pthread_t th;
    const bool started = pthread_create(&th, &attr, &Shared::helper, this) == 0;
    pthread_attr_destroy(&attr);
    if (!started) refs.fetch_sub(1, std::memory_order_relaxed);
    return started;
  }

  static void* helper(void* self) {
    auto* s = static_cast<Shared*>(self);
    // Starting a thread is slow: the first helper starts the others, not the caller.
    size_t n = s->to_start.exchange(0);
    if (s->is_closed()) n = 0;
    for (; n > 0 && s->start_helper(); --n) {
    }
    while (Chunk* c = s->take(true)) s->check(*c);
    s->release();
    return nullptr;
  }

  bool is_closed() {
    std::lock_guard lock(mutex);
    return closed;
  }

  // The next queued chunk; with `wait`, waits for one until no more will come.
  Chunk* take(bool wait) {
    std::unique_lock lock(mutex);
    if (wait) wake.wait(lock, [&] { return !queued.empty() || closed; });
    if (queued.empty()) return nullptr;
    Chunk* c = queued.front();
    queued.pop_front();
    ++in_flight;
    return c;
  }

  void check(Chunk& c) {
    char path[PATH_MAX];
    for (size_t i = 0; i < c.count; ++i) {
      const std::string_view name = c.names[i];
      if (name.size() >= sizeof path || !stays_inside(name)) continue;
      std::memcpy(path, name.data(), name.size());
      path[name.size()] = '\0';
      struct stat st;
      if (::fstatat(dir, path, &st, 0) == 0 && S_ISREG(st.st_mode)) c.sizes[i] = static_cast<uint64_t>(st.st_size);
    }
    std::lock_guard lock(mutex);
    --in_flight;
    if (++done == chunks.size() || in_flight == 0) finished.notify_all();
  }

  void queue(Chunk* c) {
    {
      std::lock_guard lock(mutex);
      queued.push_back(c);
    }
    wake.notify_one();
  }
};

FileSizeCheck::FileSizeCheck(const std::filesystem::path& folder, size_t expected) : shared_(new Shared) {
  shared_->dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (shared_->dir < 0) return;  // no folder: nothing in it
  // A stat is a system call of a microsecond or more; a thread costs hundreds
  // to start, so only long lists get helpers.
  size_t helpers = std::min<size_t>(std::max(std::thread::hardware_concurrency(), 1u), 8) - 1;
  helpers = std::min(helpers, expected / 256);
  if (helpers == 0) return;
  shared_->to_start.store(helpers - 1, std::memory_order_relaxed);
  shared_->start_helper();
}

FileSizeCheck::~FileSizeCheck() {
  Shared& s = *shared_;
  {
    // Names not checked yet may be gone with the caller's data: none is.
    std::unique_lock lock(s.mutex);
    s.closed = true;
    s.queued.clear();
    s.finished.wait(lock, [&] { return s.in_flight == 0; });
  }
  s.wake.notify_all();
  s.release();
}

size_t FileSizeCheck::add(std::string_view name) {
  if (shared_->dir < 0) return added_++;
  if (!filling_) {
    std::lock_guard lock(shared_->mutex);
    filling_ = shared_->chunks.emplace_back(std::make_unique<Chunk>()).get();
  }
  filling_->names[filling_->count++] = name;
  if (filling_->count == Chunk::kNames) {
    shared_->queue(filling_);
    filling_ = nullptr;
  }
  return added_++;
}

std::vector<std::optional<uint64_t>> FileSizeCheck::sizes() {
  Shared& s = *shared_;
  std::vector<std::optional<uint64_t>> out(added_);
  if (s.dir < 0) return out;
  if (filling_) s.queue(filling_);
  filling_ = nullptr;
  {
    std::lock_guard lock(s.mutex);
    s.closed = true;
  }
  s.wake.notify_all();
  while (Chunk* c = s.take(false)) s.check(*c);
  std::unique_lock lock(s.mutex);
  s.finished.wait(lock, [&] { return s.done == s.chunks.size(); });
  size_t at = 0;
  for (const auto& c : s.chunks)
    for (size_t i = 0; i < c->count; ++i) out[at++] = c->sizes[i];
  return out;
}

bool file_locked_by_other(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY);
  if (fd < 0) return false;
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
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
  pthread_join(th, nullptr);
  return true;
}

}  // namespace ostrel::platform
