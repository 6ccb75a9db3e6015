/*
 * Decides whether a display server can be reached by connecting to its Unix socket and closing the
 * connection at once. Wayland is tried first, then X11. An unset or unusable variable counts as
 * not reachable.
 */
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <string>

#include "platform/display.h"
#include "platform/platform.h"

namespace ostrel::platform {

namespace {

// A connection to the stream socket at `name` (a leading NUL: the abstract
// name space) succeeds.
bool answers(const std::string& name) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // A name that does not fit with a byte to spare is refused, not cut short, since a cut name
  // could point at another socket.
  if (name.empty() || name.size() >= sizeof(addr.sun_path)) return false;
  std::memcpy(addr.sun_path, name.data(), name.size());
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  // Counts only the bytes of the name: in the abstract name space trailing NULs would be part of
  // it and match no server.
  const auto len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size());
  bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), len) == 0;
  ::close(fd);
  return ok;
}

bool wayland_reachable() {
  auto name = env("WAYLAND_DISPLAY");
  if (!name || name->empty()) return false;
  if ((*name)[0] == '/') return answers(*name);
  auto dir = env("XDG_RUNTIME_DIR");
  return dir && !dir->empty() && answers(*dir + "/" + *name);
}

// DISPLAY is [host]:number[.screen]; a local one is a socket of /tmp/.X11-unix.
bool x11_reachable() {
  auto display = env("DISPLAY");
  if (!display || display->empty()) return false;
  const std::string& d = *display;
  const auto colon = d.rfind(':');
  if (colon == std::string::npos) return false;
  const std::string host = d.substr(0, colon);
  // "localhost:10.0" is accepted here without a connection, while ":0.0" goes on with number "0"
  // and the socket X0.
  if (!host.empty() && host != "unix") return true;
  std::string number = d.substr(colon + 1);
  number = number.substr(0, number.find('.'));
  if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) return false;
  const std::string path = "/tmp/.X11-unix/X" + number;
  // Tries the abstract socket first, then the one in the file system.
  return answers(std::string(1, '\0') + path) || answers(path);
}

}  // namespace

bool display_reachable() { return wayland_reachable() || x11_reachable(); }

}  // namespace ostrel::platform
