#include "shell/app_protocol.h"

#include <brotli/decode.h>

#include <algorithm>
#include <filesystem>

#include "core/text.h"

namespace ostrel::shell {

SchemeRequest parse_scheme_uri(std::string_view uri) {
  SchemeRequest r;
  const std::string_view prefix = "ostrel://";
  if (uri.substr(0, prefix.size()) != prefix) return r;
  uri.remove_prefix(prefix.size());
  auto end = uri.find_first_of("?#");
  if (end != std::string_view::npos) uri = uri.substr(0, end);
  auto slash = uri.find('/');
  std::string_view host = uri.substr(0, slash);
  r.path = slash == std::string_view::npos ? "/" : std::string(uri.substr(slash));
  if (host == "app") r.host = SchemeRequest::Host::App;
  else if (host == "asset") r.host = SchemeRequest::Host::Asset;
  return r;
}

static int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      int hi = hex_value(text[i + 1]), lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

std::string mime_for_path(std::string_view path) {
  auto dot = path.rfind('.');
  auto slash = path.find_last_of("/\\");
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return "application/octet-stream";
  std::string ext = lower_ascii(path.substr(dot + 1));
  static const std::pair<const char*, const char*> table[] = {
      {"html", "text/html"},          {"htm", "text/html"},
      {"js", "text/javascript"},      {"mjs", "text/javascript"},
      {"css", "text/css"},            {"json", "application/json"},
      {"svg", "image/svg+xml"},       {"png", "image/png"},
      {"webp", "image/webp"},         {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},         {"gif", "image/gif"},
      {"ico", "image/vnd.microsoft.icon"},
      {"webm", "video/webm"},         {"woff2", "application/font-woff"},
      {"woff", "application/font-woff"},
      {"txt", "text/plain"},          {"log", "text/plain"},
  };
  for (const auto& [e, m] : table)
    if (ext == e) return m;
  return "application/octet-stream";
}

std::optional<std::string> brotli_decompress(std::string_view data) {
  BrotliDecoderState* st = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!st) return std::nullopt;
  std::string out;
  const uint8_t* next_in = reinterpret_cast<const uint8_t*>(data.data());
  size_t avail_in = data.size();
  BrotliDecoderResult res = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  uint8_t buf[65536];
  while (res == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    uint8_t* next_out = buf;
    size_t avail_out = sizeof buf;
    res = BrotliDecoderDecompressStream(st, &avail_in, &next_in, &avail_out, &next_out, nullptr);
    out.append(reinterpret_cast<char*>(buf), sizeof buf - avail_out);
  }
  // Trailing bytes after the stream's end count as a broken entry too.
  bool ok = res == BROTLI_DECODER_RESULT_SUCCESS && avail_in == 0;
  BrotliDecoderDestroyInstance(st);
  if (!ok) return std::nullopt;
  return out;
}

static const EmbeddedFile* find_key(const std::vector<EmbeddedFile>& files, const std::string& key) {
  for (const auto& f : files)
    if (f.path == key) return &f;
  return nullptr;
}

std::optional<Served> serve_app_file(const std::vector<EmbeddedFile>& files, std::string_view raw_path) {
  std::string_view p = raw_path;
  if (!p.empty() && p.back() == '/') p.remove_suffix(1);
  std::string path = utf8_lossy(percent_decode(p));
  if (path.empty()) path = "index.html";
  else if (path.front() == '/') path.erase(0, 1);
  std::replace(path.begin(), path.end(), '\\', '/');
  for (const std::string& candidate : {path, path + ".html", path + "/index.html", std::string("index.html")}) {
    std::string key = "/" + candidate;
    const EmbeddedFile* f = find_key(files, key);
    if (!f) continue;
    std::optional<std::string> bytes;
    if (f->brotli) bytes = brotli_decompress(f->data);
    else bytes = std::string(f->data);
    if (!bytes) continue;  // an entry that does not decode counts as missing
    return Served{key, f->mime.empty() ? mime_for_path(key) : f->mime, std::move(*bytes)};
  }
  return std::nullopt;
}

std::optional<std::string> asset_request_path(std::string_view raw_path) {
  if (!raw_path.empty() && raw_path.front() == '/') raw_path.remove_prefix(1);
  std::string decoded = percent_decode(raw_path);
  if (decoded.find('\0') != std::string::npos) return std::nullopt;
  if (!std::filesystem::path(decoded).is_absolute()) return std::nullopt;
  return decoded;
}

}  // namespace ostrel::shell
