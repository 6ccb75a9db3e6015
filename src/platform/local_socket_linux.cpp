/*
 * Talks over a local stream socket: connect_local joins a name to the folder from
 * local_socket_dir, connects, and hands the descriptor to a LocalSocket, which closes it when
 * destroyed. write_all and read_exact then loop until the full byte count has moved, since one
 * send or recv on a stream may carry only a part. A negative fd_ means closed, and both calls
 * refuse it.
 */
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/local_socket.h"
#include "platform/platform.h"

namespace ostrel::platform {

LocalSocket::LocalSocket(LocalSocket&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
LocalSocket& LocalSocket::operator=(LocalSocket&& o) noexcept {
  if (this != &o) {
    close();
    fd_ = std::exchange(o.fd_, -1);
  }
  return *this;
}
LocalSocket::~LocalSocket() { close(); }

void LocalSocket::close() {
  // fd_ becomes -1 before the system call, so a second close, or the destructor after it, does
  // nothing.
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
}

Status LocalSocket::write_all(const void* data, std::size_t len) {
  if (fd_ < 0) return fail("socket closed");
  auto* p = static_cast<const char*>(data);
  while (len > 0) {
    // MSG_NOSIGNAL turns a write to a vanished peer into an EPIPE error instead of a SIGPIPE,
    // which by default ends the process.
    ssize_t n = ::send(fd_, p, len, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(os_error_text(errno));
    }
    p += n;
    len -= static_cast<std::size_t>(n);
  }
  return {};
}

Result<std::vector<unsigned char>> LocalSocket::read_exact(std::size_t len, std::chrono::milliseconds timeout) {
  if (fd_ < 0) return fail("socket closed");
  std::vector<unsigned char> buf(len);
  std::size_t have = 0;
  while (have < len) {
    pollfd p{fd_, POLLIN, 0};
    int r = ::poll(&p, 1, static_cast<int>(timeout.count()));
    if (r < 0) {
      if (errno == EINTR) continue;
      return fail(os_error_text(errno));
    }
    if (r == 0) return fail("timed out");
    ssize_t n = ::recv(fd_, buf.data() + have, len - have, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(os_error_text(errno));
    }
    // recv gives 0 once the peer has shut its side; bytes read so far are dropped with the
    // failure.
    if (n == 0) return fail("connection closed");
    have += static_cast<std::size_t>(n);
  }
  return buf;
}

std::filesystem::path local_socket_dir() {
  for (const char* var : {"XDG_RUNTIME_DIR", "TMPDIR"})
    if (auto v = env(var); v && !v->empty()) return std::filesystem::path(*v);
  return "/tmp";
}

Result<LocalSocket> connect_local(const std::string& name) {
  std::string path = (local_socket_dir() / name).string();
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The terminating NUL must fit too: with the 108 bytes Linux gives sun_path, 107 characters pass
  // and 108 are refused.
  if (path.size() >= sizeof addr.sun_path) return fail(os_error_text(ENAMETOOLONG));
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return fail(os_error_text(errno));
  int r;
  do r = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr); while (r < 0 && errno == EINTR);
  if (r != 0) {
    // close may overwrite errno, so it is saved first.
    int e = errno;
    ::close(fd);
    return fail(os_error_text(e));
  }
  LocalSocket s;
  s.fd_ = fd;
  return s;
}

}  // namespace ostrel::platform
