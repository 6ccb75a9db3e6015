// nghttpx (Debian's nghttp2-proxy) in front of a local HTTPS server: it speaks
// HTTP/2 to its clients and HTTP/1.1 to the server behind it, which is all the
// test server speaks. With a certificate of its own, made for the run.
#pragma once
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/https_server.h"

namespace ostrel::test {

class Http2Front {
 public:
  // `max_streams`: the streams it allows a connection; `backend_connections`:
  // how many it opens to the server behind it.
  Http2Front(const HttpsServer& backend, const std::filesystem::path& dir, int max_streams,
             int backend_connections = 64);
  ~Http2Front();
  Http2Front(const Http2Front&) = delete;
  Http2Front& operator=(const Http2Front&) = delete;

  // Where nghttpx is installed; empty when it is not.
  static std::string program();
  bool started() const;
  // "https://127.0.0.1:<port>"
  std::string url() const;
  // Its certificate, which is its own authority.
  std::filesystem::path cert() const { return dir_ / "cert.pem"; }
  // One line an answer: "<protocol> <status> <path>".
  std::vector<std::string> answers() const;

 private:
  std::filesystem::path dir_;
  int port_ = 0;
  std::unique_ptr<ChildProcess> child_;
};

}  // namespace ostrel::test
