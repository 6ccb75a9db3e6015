// Plain blocking TCP for short exchanges with game servers: one address from
// the system's resolver, a connect with a time limit, and sends and reads whose
// failures say what kind they are so callers can word them.
#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ostrel::platform {

enum class TcpFailure { None, Refused, TimedOut, Closed, Other };

struct TcpStatus {
  TcpFailure failure = TcpFailure::None;
  std::string text;  // the system's text; empty for None
  bool ok() const { return failure == TcpFailure::None; }
};

// One resolved socket address, opaque to callers.
struct TcpEndpoint {
  int family = 0;
  std::vector<unsigned char> addr;
};

// An IPv4 address in dotted form or an IPv6 address, as text.
bool is_ip_literal(const std::string& text);

// The first address the system's resolver gives for host and port; nothing
// when it gives none.
std::optional<TcpEndpoint> resolve_tcp_first(const std::string& host, uint16_t port);

class TcpStream {
 public:
  TcpStream() = default;
  TcpStream(TcpStream&& o) noexcept;
  TcpStream& operator=(TcpStream&& o) noexcept;
  TcpStream(const TcpStream&) = delete;
  TcpStream& operator=(const TcpStream&) = delete;
  ~TcpStream();

  // Connects within `limit`; TimedOut when it ran out, Refused when the peer refused.
  TcpStatus connect(const TcpEndpoint& to, std::chrono::milliseconds limit);
  // Receive and send time limits and no Nagle delay; failures are ignored.
  void tune(std::chrono::milliseconds recv_limit, std::chrono::milliseconds send_limit);
  // A point after which every send and read fails as TimedOut, however the
  // peer paces its bytes; the per-call limits of tune() still hold before it.
  void set_deadline(std::chrono::steady_clock::time_point deadline) { deadline_ = deadline; }
  // Every byte or a failure (a send that takes nothing is one).
  TcpStatus send_all(const void* data, std::size_t len);
  // Exactly `len` bytes: Closed at an early end of stream, TimedOut when the
  // receive limit ran out.
  TcpStatus read_exact(void* data, std::size_t len);
  void close();
  bool is_open() const { return fd_ >= 0; }

 private:
  // Waits until the socket is ready for `events` within the deadline and the
  // per-call limit.
  TcpStatus wait_ready(short events, std::chrono::milliseconds limit);
  int fd_ = -1;
  std::optional<std::chrono::steady_clock::time_point> deadline_;
  std::chrono::milliseconds recv_limit_{0}, send_limit_{0};  // 0: none
};

}  // namespace ostrel::platform
