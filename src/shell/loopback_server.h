// `ostrel serve-ui`: the same application and dispatcher as the window, served
// to a browser over HTTP on 127.0.0.1 for the interface's own tests. Only in
// builds with OSTREL_SERVE_UI (release packages leave it out).
#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/startup.h"

namespace ostrel::shell {

struct ServeUiOptions {
  int port = 0;  // 0: any free port
  std::optional<std::filesystem::path> ui_dir;
};

// Parses `serve-ui [--port N] [--ui-dir DIR]` (argv[0] is "serve-ui"); the error is a usage text.
Result<ServeUiOptions> parse_serve_ui_args(int argc, char** argv);

// The loopback's own checks, before any route: the Host and Origin must be the
// server's own, and everything but the page's files carries the token.
struct LoopbackRequest {
  std::string host;    // Host header
  std::string origin;  // Origin header, empty when absent
  std::string path;    // without the query, percent-decoded: what the routes see
  std::string token_header;
  std::string token_query;  // the `t` parameter
  std::string raw_path{};   // without the query, as sent; empty: the same as `path`
};
// Nothing when allowed; else the status and text of the refusal. The decoded
// path is judged, and a path whose encoding would take it to another kind of
// route than it shows ("/%5F%5Fipc/…") is refused.
std::optional<std::pair<int, std::string>> loopback_refusal(const LoopbackRequest& r, int port, const std::string& token);

// What one request may bring before any route sees it: a slow or huge
// sender holds neither memory nor the server's workers.
struct RequestLimits {
  size_t max_header_lines = 100;
  size_t max_head_bytes = 64 << 10;  // the request line and headers
  uint64_t max_body_bytes = 16 << 20;
};
inline constexpr std::chrono::seconds kRequestArrivalLimit{10};

// The bytes of one request received so far, judged.
struct RequestHead {
  enum class Kind { more, whole, refused } kind = Kind::more;
  int status = 0;              // of a refusal: 400, 413, 431 or 501
  std::string reason;          // of a refusal
  size_t head_bytes = 0;       // through the blank line
  uint64_t body_bytes = 0;     // its Content-Length
  // The head as passed on: one request a connection ("Connection: close"),
  // nothing compressed (no Accept-Encoding: on loopback compression only costs).
  std::string forwarded;
};
RequestHead judge_request_head(std::string_view received, const RequestLimits& limits = {});

// Adds <meta name="ostrel-transport" content="http;TOKEN"> to a page's head.
void add_transport_meta(std::string& html, const std::string& token);

// The server lives in the module ostrel-serve-ui beside the program; this loads it.
inline constexpr const char* kServeUiModule = "ostrel-serve-ui";
inline constexpr const char* kServeUiEntry = "ostrel_serve_ui_frontend";
using ServeUiEntry = Frontend* (*)(int abi, const ServeUiOptions* options);
Result<std::unique_ptr<Frontend>> make_loopback_frontend(ServeUiOptions options);

}  // namespace ostrel::shell
