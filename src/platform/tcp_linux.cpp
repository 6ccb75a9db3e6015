/*
 * Resolves a name to one address, then connects, sends and reads on a single owned descriptor.
 * Connecting is done without blocking so the time limit can be kept, after which the socket is
 * made blocking again. Sends and reads loop until the whole length is done, and when a deadline is
 * set they poll before each system call. tune() acts on an open socket only, so it belongs after
 * connect().
 */
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <climits>
#include <cstring>
#include <utility>

#include "platform/platform.h"
#include "platform/tcp.h"

namespace ostrel::platform {

namespace {

TcpStatus failure(TcpFailure kind, int err) { return TcpStatus{kind, os_error_text(err)}; }

// 1500 ms becomes 1 s and 500000 us. Zero stays zero, which the socket options take as no limit.
timeval to_timeval(std::chrono::milliseconds ms) {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(ms.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((ms.count() % 1000) * 1000);
  return tv;
}

}  // namespace

bool is_ip_literal(const std::string& text) {
  // 16 bytes hold the larger of the two forms, an IPv6 address; the parsed bytes themselves are
  // not used.
  unsigned char buf[16];
  return ::inet_pton(AF_INET, text.c_str(), buf) == 1 || ::inet_pton(AF_INET6, text.c_str(), buf) == 1;
}

std::optional<TcpEndpoint> resolve_tcp_first(const std::string& host, uint16_t port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  std::string service = std::to_string(port);
  if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &res) != 0 || !res) return std::nullopt;
  TcpEndpoint ep;
  ep.family = res->ai_family;
  auto* p = reinterpret_cast<const unsigned char*>(res->ai_addr);
  // The address is copied out because freeaddrinfo() releases the list it lies in.
  ep.addr.assign(p, p + res->ai_addrlen);
  ::freeaddrinfo(res);
  return ep;
}

// The source is left with -1, so its destructor does not close the descriptor that moved here.
TcpStream::TcpStream(TcpStream&& o) noexcept
    : fd_(std::exchange(o.fd_, -1)), deadline_(o.deadline_), recv_limit_(o.recv_limit_), send_limit_(o.send_limit_) {}
TcpStream& TcpStream::operator=(TcpStream&& o) noexcept {
  if (this != &o) {
    // The descriptor held so far is closed first, or it would leak when overwritten.
    close();
    fd_ = std::exchange(o.fd_, -1);
    deadline_ = o.deadline_;
    recv_limit_ = o.recv_limit_;
    send_limit_ = o.send_limit_;
  }
  return *this;
}
TcpStream::~TcpStream() { close(); }

void TcpStream::close() {
  // The field is -1 before the system call runs, so a second close() does nothing.
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
}

// Any earlier connection is dropped first, and `fd_` is set only after full success: a failed
// connect leaves the stream closed.
TcpStatus TcpStream::connect(const TcpEndpoint& to, std::chrono::milliseconds limit) {
  close();
  int fd = ::socket(to.family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return failure(TcpFailure::Other, errno);
  // Every failure after socket() goes through here, so the descriptor is closed exactly once.
  // `err` is passed by value, since ::close may change errno.
  auto classify = [&](int err) {
    ::close(fd);
    if (err == ECONNREFUSED) return failure(TcpFailure::Refused, err);
    if (err == ETIMEDOUT) return failure(TcpFailure::TimedOut, err);
    return failure(TcpFailure::Other, err);
  };
  int r = ::connect(fd, reinterpret_cast<const sockaddr*>(to.addr.data()), static_cast<socklen_t>(to.addr.size()));
  if (r != 0) {
    // Neither code ends the attempt: the connection goes on being made in the background, and poll
    // reports when it is settled.
    if (errno != EINPROGRESS && errno != EINTR) return classify(errno);
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      // Recomputed on each round, so interrupted polls do not extend the limit. Less than a whole
      // millisecond rounds to 0 and counts as run out.
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return classify(ETIMEDOUT);
      pollfd p{fd, POLLOUT, 0};
      int n = ::poll(&p, 1, static_cast<int>(left.count()));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return classify(errno);
      if (n == 0) return classify(ETIMEDOUT);
      break;
    }
    // Writable only means the attempt is over; SO_ERROR tells whether it succeeded, and a refusal
    // shows up here.
    int err = 0;
    socklen_t len = sizeof err;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) return classify(errno);
    if (err != 0) return classify(err);
  }
  // Back to blocking, since the limits set by tune() have no effect on a non-blocking socket.
  int flags = ::fcntl(fd, F_GETFL, 0);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return classify(errno);
  fd_ = fd;
  return {};
}

void TcpStream::tune(std::chrono::milliseconds recv_limit, std::chrono::milliseconds send_limit) {
  if (fd_ < 0) return;
  // Kept as well as given to the kernel, because wait_ready() needs them for its own polling.
  recv_limit_ = recv_limit;
  send_limit_ = send_limit;
  timeval rcv = to_timeval(recv_limit), snd = to_timeval(send_limit);
  ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &rcv, sizeof rcv);
  ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &snd, sizeof snd);
  int one = 1;
  ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

TcpStatus TcpStream::wait_ready(short events, std::chrono::milliseconds limit) {
  // Without a deadline the socket options alone limit the call.
  if (!deadline_) return {};
  // The earlier point wins: with 10 s to the deadline and a 3 s limit the wait ends after 3 s,
  // with 2 s left it ends after 2 s.
  const auto until = limit.count() > 0 ? std::min(*deadline_, std::chrono::steady_clock::now() + limit) : *deadline_;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return failure(TcpFailure::TimedOut, ETIMEDOUT);
    pollfd p{fd_, events, 0};
    // Capped because poll takes an int of milliseconds.
    int n = ::poll(&p, 1, static_cast<int>(std::min<int64_t>(left.count(), INT32_MAX)));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return failure(TcpFailure::Other, errno);
    if (n == 0) return failure(TcpFailure::TimedOut, ETIMEDOUT);
    return {};  // readable, writable, or an error the next call reports
  }
}

TcpStatus TcpStream::send_all(const void* data, std::size_t len) {
  if (fd_ < 0) return failure(TcpFailure::Closed, ENOTCONN);
  auto* p = static_cast<const char*>(data);
  while (len > 0) {
    if (auto w = wait_ready(POLLOUT, send_limit_); !w.ok()) return w;
    // MSG_NOSIGNAL turns a vanished peer into an error instead of a SIGPIPE that would end the
    // process.
    ssize_t n = ::send(fd_, p, len, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      // On a blocking socket this means the send limit ran out.
      if (errno == EAGAIN || errno == EWOULDBLOCK) return failure(TcpFailure::TimedOut, errno);
      return failure(TcpFailure::Other, errno);
    }
    if (n == 0) return TcpStatus{TcpFailure::Other, "failed to write whole buffer"};
    // A send may take only part: after 300 of 1000 bytes the next round offers the other 700.
    p += n;
    len -= static_cast<std::size_t>(n);
  }
  return {};
}

TcpStatus TcpStream::read_exact(void* data, std::size_t len) {
  if (fd_ < 0) return failure(TcpFailure::Closed, ENOTCONN);
  auto* p = static_cast<char*>(data);
  while (len > 0) {
    if (auto w = wait_ready(POLLIN, recv_limit_); !w.ok()) return w;
    ssize_t n = ::recv(fd_, p, len, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ETIMEDOUT) return failure(TcpFailure::TimedOut, errno);
      if (errno == ESHUTDOWN || errno == ENOTCONN || errno == EPIPE) return failure(TcpFailure::Closed, errno);
      return failure(TcpFailure::Other, errno);
    }
    // Zero is the peer's orderly end of stream; bytes read before it are already in the buffer,
    // but the call still fails.
    if (n == 0) return TcpStatus{TcpFailure::Closed, "failed to fill whole buffer"};
    p += n;
    len -= static_cast<std::size_t>(n);
  }
  return {};
}

}  // namespace ostrel::platform
