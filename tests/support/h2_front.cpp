/*
 * Puts an nghttpx proxy in front of an HTTPS test backend, so that clients can reach it over
 * HTTP/2 with chosen stream and connection limits. The constructor makes a certificate, picks a
 * port and starts the proxy; if a step fails it returns early and started() stays false. The
 * proxy's access log in dir_ is the source for answers().
 */
#include "support/h2_front.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <optional>
#include <sstream>

#include "platform/process.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace ostrel::test {

namespace {

// Port 0 in the zeroed address makes the kernel choose one, and getsockname reads it back. The
// socket is closed again so that the proxy can bind the number; 0 means failure.
int free_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return 0;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  ::close(fd);
  return port;
}

}  // namespace

Http2Front::Http2Front(const HttpsServer& backend, const fs::path& dir, int max_streams, int backend_connections)
    : dir_(dir) {
  if (program().empty()) return;
  const fs::path key = dir / "key.pem";
  auto made = platform::run_capture({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
                                     "-nodes", "-keyout", key.string(), "-out", cert().string(), "-days", "2", "-subj",
                                     "/CN=localhost", "-addext", "subjectAltName=IP:127.0.0.1"},
                                    std::chrono::seconds(30));
  if (!made || !made->status.success()) return;
  port_ = free_port();
  if (port_ == 0) return;
  // --conf=/dev/null keeps a system configuration out. The backend is reached over TLS, with
  // --insecure turning off the check of its certificate. The log format makes lines such as "h2
  // 200 /a".
  child_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{program(), "--conf=/dev/null", "--frontend=127.0.0.1," + std::to_string(port_),
                               "--backend=127.0.0.1," + std::to_string(backend.port()) + ";;tls", "--insecure",
                               "--workers=1", "--no-ocsp",
                               "--frontend-http2-max-concurrent-streams=" + std::to_string(max_streams),
                               "--backend-connections-per-host=" + std::to_string(backend_connections),
                               "--accesslog-file=" + (dir / "access.log").string(),
                               "--accesslog-format=$alpn $status $path",
                               "--errorlog-file=" + (dir / "errors.log").string(), key.string(), cert().string()},
      std::map<std::string, std::optional<std::string>>{});
}

Http2Front::~Http2Front() {
  // The proxy does not watch its standard input, so closing that would only run into the timeout
  // and SIGKILL.
  if (child_) child_->stop(/*by_signal=*/true);
}

std::string Http2Front::program() {
  for (const char* p : {"/usr/sbin/nghttpx", "/usr/bin/nghttpx"})
    if (fs::exists(p)) return p;
  return "";
}

// True once the process was spawned; it does not show that the proxy already accepts connections
// or has not exited since.
bool Http2Front::started() const { return child_ && child_->running(); }

std::string Http2Front::url() const { return "https://127.0.0.1:" + std::to_string(port_); }

std::vector<std::string> Http2Front::answers() const {
  std::vector<std::string> out;
  std::error_code ec;
  // No log yet counts as no answers. The log is read from its start on each call, so earlier lines
  // come back too.
  if (!fs::exists(dir_ / "access.log", ec)) return out;
  std::istringstream in(read_file(dir_ / "access.log"));
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

}  // namespace ostrel::test
