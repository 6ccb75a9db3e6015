// `ostrel serve-ui`: the same application and dispatcher as the window, served
// to a browser over HTTP on 127.0.0.1 for the interface's own tests. Only in
// builds with OSTREL_SERVE_UI (release packages leave it out).
#pragma once
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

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

// Adds <meta name="ostrel-transport" content="http;TOKEN"> to a page's head.
void add_transport_meta(std::string& html, const std::string& token);

// The server lives in the module ostrel-serve-ui beside the program; this loads it.
inline constexpr const char* kServeUiModule = "ostrel-serve-ui";
inline constexpr const char* kServeUiEntry = "ostrel_serve_ui_frontend";
using ServeUiEntry = Frontend* (*)(int abi, const ServeUiOptions* options);
Result<std::unique_ptr<Frontend>> make_loopback_frontend(ServeUiOptions options);

}  // namespace ostrel::shell
