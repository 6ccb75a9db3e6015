// The loopback test server (`ostrel serve-ui`). It prints one line,
// {"url":"http://127.0.0.1:PORT","token":"…"}, and ends at SIGTERM or when its
// standard input is closed. Routes:
//   GET  /<path>             the interface files (or --ui-dir DIR) as the window
//                            serves them, with the same policy header; HTML pages
//                            gain <meta name="ostrel-transport" content="http;TOKEN">
//   GET  /__asset/<enc>      a picture or video of the file scope; <enc> is
//                            encodeURIComponent(absolute path)
//   POST /__ipc/<name>       body: the JSON arguments (may be empty). 200 JSON,
//                            200 application/octet-stream for a raw answer, 422
//                            text/plain with the error text. <name> is a command
//                            or shell:window / shell:dialog / shell:mark / shell:release-cached
//   GET  /__ipc/events?t=T   Server-Sent Events, one message per event:
//                            data: {"event":NAME,"payload":…}
//   POST /__test/dialog      queues dialog answers: {"answers":[path|null,…]}
//                            or {"answer":path|null}; an empty queue answers null
//   GET  /__test/dialogs     the dialogs the page asked for, with their answers
//   POST /__test/drop        {"phase":"enter|leave|drop","paths":[…]} as if dropped
//   GET  /__test/window      {"ops":[…],"hidden":bool,"marks":[…]}
// Every route but the page's files needs the header X-Ostrel-Token (the event
// stream and /__asset may carry ?t= instead: EventSource and <img> set no
// headers); the percent-decoded path is judged, and one whose encoding hides
// its route ("/%5F%5Fipc/…") is refused with 400. Host and Origin must be the server's own; no CORS headers are sent.
// OSTREL_MESSAGE_LOG names a file that gets every error text and progress label
// sent, one a line.
#include "shell/loopback_server.h"

#include <cstdlib>

#include "core/text.h"
#include "shell/window_entry.h"
#include "shell/window_loader.h"

namespace ostrel::shell {

Result<ServeUiOptions> parse_serve_ui_args(int argc, char** argv) {
  const std::string usage = "usage: ostrel serve-ui [--port N] [--ui-dir DIR]";
  ServeUiOptions o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if ((a == "--port" || a == "--ui-dir") && i + 1 < argc) {
      std::string v = argv[++i];
      if (a == "--ui-dir") {
        o.ui_dir = std::filesystem::path(v);
        continue;
      }
      char* end = nullptr;
      long p = std::strtol(v.c_str(), &end, 10);
      if (v.empty() || *end || p < 0 || p > 65535) return fail(usage);
      o.port = static_cast<int>(p);
    } else {
      return fail(usage);
    }
  }
  return o;
}

namespace {

enum class Route { page, events, asset, api };

Route route_of(std::string_view path) {
  if (path == "/__ipc/events") return Route::events;
  if (path.starts_with("/__asset/")) return Route::asset;
  if (path.starts_with("/__")) return Route::api;
  return Route::page;
}

}  // namespace

std::optional<std::pair<int, std::string>> loopback_refusal(const LoopbackRequest& r, int port,
                                                            const std::string& token) {
  const std::string own = "127.0.0.1:" + std::to_string(port);
  if (r.host != own) return std::pair{403, std::string("wrong host")};
  if (!r.origin.empty() && r.origin != "http://" + own) return std::pair{403, std::string("wrong origin")};
  const Route route = route_of(r.path);
  if (!r.raw_path.empty() && route_of(r.raw_path) != route)
    return std::pair{400, std::string("the path's encoding changes its route")};
  if (route == Route::page) return std::nullopt;
  const bool query_ok = route == Route::events || route == Route::asset;
  if (r.token_header == token || (query_ok && r.token_query == token)) return std::nullopt;
  return std::pair{401, std::string("missing or wrong token")};
}

RequestHead judge_request_head(std::string_view received, const RequestLimits& limits) {
  RequestHead out;
  auto refuse = [&](int status, std::string reason) {
    out.kind = RequestHead::Kind::refused;
    out.status = status;
    out.reason = std::move(reason);
    return out;
  };
  std::string forwarded;
  std::optional<uint64_t> length;
  size_t lines = 0, at = 0;
  for (;;) {
    size_t lf = received.find('\n', at);
    size_t seen = lf == std::string_view::npos ? received.size() : lf + 1;
    if (seen > limits.max_head_bytes) return refuse(431, "request header too large");
    if (lf == std::string_view::npos) return out;  // more to come
    std::string_view line = received.substr(at, lf - at);
    if (line.ends_with('\r')) line.remove_suffix(1);
    at = lf + 1;
    if (line.empty()) {
      if (lines == 0) return refuse(400, "no request line");
      break;
    }
    if (++lines > limits.max_header_lines + 1) return refuse(431, "too many request headers");
    if (lines == 1) {
      forwarded.append(line).append("\r\n");
      continue;
    }
    size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) return refuse(400, "malformed header");
    std::string name = lower_ascii(line.substr(0, colon));
    std::string value = trim_ascii(line.substr(colon + 1));
    if (name == "transfer-encoding") return refuse(501, "chunked requests are not taken");
    if (name == "content-length") {
      if (value.empty() || value.size() > 19 || value.find_first_not_of("0123456789") != std::string::npos)
        return refuse(400, "bad Content-Length");
      uint64_t n = std::stoull(value);
      if (length && *length != n) return refuse(400, "two Content-Length headers");
      if (n > limits.max_body_bytes) return refuse(413, "request body too large");
      length = n;
    }
    if (name == "connection" || name == "keep-alive" || name == "accept-encoding" || name == "proxy-connection")
      continue;
    forwarded.append(line).append("\r\n");
  }
  forwarded.append("Connection: close\r\n\r\n");
  out.head_bytes = at;
  out.body_bytes = length.value_or(0);
  if (received.size() - at < out.body_bytes) return out;  // the body is still coming
  out.kind = RequestHead::Kind::whole;
  out.forwarded = std::move(forwarded);
  return out;
}

void add_transport_meta(std::string& html, const std::string& token) {
  const std::string meta = "<meta name=\"ostrel-transport\" content=\"http;" + token + "\">";
  std::string lower = lower_ascii(html);
  size_t head = lower.find("<head");
  while (head != std::string::npos && head + 5 < lower.size() && lower[head + 5] != '>' && lower[head + 5] != ' ' &&
         lower[head + 5] != '\t' && lower[head + 5] != '\n')
    head = lower.find("<head", head + 5);  // not <header>
  size_t at = head == std::string::npos ? std::string::npos : html.find('>', head);
  if (at == std::string::npos) html.insert(0, meta);
  else html.insert(at + 1, meta);
}

Result<std::unique_ptr<Frontend>> make_loopback_frontend(ServeUiOptions options) {
  auto module = sibling_module_entry(kServeUiModule, kServeUiEntry);
  if (!module) return module.prefixed("Не удалось запустить serve-ui: ");
  Frontend* fe = reinterpret_cast<ServeUiEntry>(module->entry)(kWindowAbi, &options);
  if (!fe) return fail("Не удалось запустить serve-ui: модуль от другой сборки (" + module->file.string() + ")");
  return std::unique_ptr<Frontend>(fe);
}

}  // namespace ostrel::shell
