// A game server stand-in on 127.0.0.1: it accepts connections one after
// another and lets the test script what each one answers.
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ostrel::test {

class Conn {
 public:
  explicit Conn(int fd) : fd_(fd) {}
  // False at the end of the stream.
  bool read_exact(std::string& out, size_t n) {
    out.clear();
    while (out.size() < n) {
      char buf[4096];
      ssize_t got = ::recv(fd_, buf, std::min(sizeof buf, n - out.size()), 0);
      if (got <= 0) return false;
      out.append(buf, static_cast<size_t>(got));
    }
    return true;
  }
  // One whole packet as sent (length VarInt included); empty at the end of the stream.
  std::string read_packet() {
    std::string raw, b;
    uint32_t len = 0;
    for (int i = 0; i < 5; ++i) {
      if (!read_exact(b, 1)) return {};
      raw += b;
      len |= static_cast<uint32_t>(b[0] & 0x7F) << (7 * i);
      if (!(b[0] & 0x80)) break;
    }
    if (!read_exact(b, len)) return {};
    return raw + b;
  }
  void send(const std::string& bytes) { ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }

 private:
  int fd_;
};

class FakeGameServer {
 public:
  using Script = std::function<void(Conn&)>;
  explicit FakeGameServer(Script script) : script_(std::move(script)) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    ::listen(fd_, 8);
    thread_ = std::thread([this] { serve(); });
  }
  ~FakeGameServer() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  uint16_t port() const { return port_; }
  // Everything each connection sent before its script finished reading.
  std::vector<std::string> received() {
    std::lock_guard lk(mu_);
    return received_;
  }
  void note(const std::string& bytes) {
    std::lock_guard lk(mu_);
    received_.push_back(bytes);
  }

 private:
  void serve() {
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) continue;
      Conn conn(c);
      script_(conn);
      ::close(c);
    }
  }
  Script script_;
  int fd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mu_;
  std::vector<std::string> received_;
};

}  // namespace ostrel::test
