// A local stream connection to another program on this machine (the Discord
// client's IPC endpoint). Every read has a time limit; a write to a peer
// that has gone away fails instead of killing the launcher.
#pragma once
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "base/result.h"

namespace ostrel::platform {

class LocalSocket {
 public:
  LocalSocket() = default;
  LocalSocket(LocalSocket&& o) noexcept;
  LocalSocket& operator=(LocalSocket&& o) noexcept;
  LocalSocket(const LocalSocket&) = delete;
  LocalSocket& operator=(const LocalSocket&) = delete;
  ~LocalSocket();

  bool is_open() const { return fd_ >= 0; }
  // Writes all bytes or fails.
  Status write_all(const void* data, std::size_t len);
  // Reads exactly `len` bytes; fails at the end of the stream or when no
  // byte arrives for `timeout`.
  Result<std::vector<unsigned char>> read_exact(std::size_t len, std::chrono::milliseconds timeout);
  void close();

 private:
  friend Result<LocalSocket> connect_local(const std::string& name);
  int fd_ = -1;
};

// The folder the named endpoints of desktop programs live in: $XDG_RUNTIME_DIR,
// else $TMPDIR, else /tmp.
std::filesystem::path local_socket_dir();

// Connects to the endpoint `name` ("discord-ipc-0") in that folder.
Result<LocalSocket> connect_local(const std::string& name);

}  // namespace ostrel::platform
