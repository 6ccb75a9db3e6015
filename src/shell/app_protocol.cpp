/*
 * Turns an address of the shell's scheme into bytes, a media type and a status. Parsing keeps the
 * escapes, and each lookup decodes them itself. Interface requests try a few table keys in turn,
 * and an HTML hit is edited first and then given its policy. Asset requests pass three gates in
 * order: an absolute path, a real location inside the folder scope, and content that proves to be
 * a picture or video. The type comes from the leading bytes where they are known, else from the
 * extension.
 */
#include "shell/app_protocol.h"

#include <brotli/decode.h>

#include <algorithm>
#include <filesystem>

#include "core/picture_bytes.h"
#include "core/text.h"
#include "shell/csp.h"
#include "shell/folder_scope.h"
#include "core/fs_util.h"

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
    // Both digits must lie inside the text: "%4" at the end is copied as it stands. "%2F" gives 2
    // * 16 + 15 = 47, a slash, and i skips the two digits.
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
  // A dot before the last slash belongs to a folder: "/a.b/file" has no extension.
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

// The decoder gets the whole input at once and is called again while it has more output than one
// buffer holds. Input that is empty or cut short ends the loop asking for more input, which counts
// as a failure.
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
    // avail_out is what the decoder left unused, so only the filled part of the buffer is
    // appended.
    out.append(reinterpret_cast<char*>(buf), sizeof buf - avail_out);
  }
  // Trailing bytes after the stream's end count as a broken entry too.
  bool ok = res == BROTLI_DECODER_RESULT_SUCCESS && avail_in == 0;
  BrotliDecoderDestroyInstance(st);
  if (!ok) return std::nullopt;
  return out;
}

std::optional<std::string> sniff_media_type(std::string_view b) {
  // The size test comes first, since substr throws when `at` lies past the end of a short input.
  auto starts = [&](std::string_view magic, size_t at = 0) { return b.size() >= at + magic.size() && b.substr(at, magic.size()) == magic; };
  using namespace std::string_view_literals;
  if (auto picture = picture_media_type(b)) return picture;
  if (starts("\x1a\x45\xdf\xa3"sv)) return "video/webm";
  // An MP4 file opens with a four-byte box length, so its mark stands at offset 4.
  if (starts("ftyp"sv, 4)) return "video/mp4";
  if (starts("OggS"sv)) return "audio/ogg";
  if (starts("wOFF"sv) || starts("wOF2"sv)) return "application/font-woff";
  // HTML has no fixed first byte: a byte order mark and white space may precede the tag, in either
  // case of letters. Only the first 64 bytes are looked at. `lead` never passes the end of head,
  // so the compares below cannot throw.
  std::string head = lower_ascii(b.substr(0, 64));
  size_t lead = head.rfind("\xef\xbb\xbf", 0) == 0 ? 3 : 0;
  while (lead < head.size() && (head[lead] == ' ' || head[lead] == '\n' || head[lead] == '\r' || head[lead] == '\t')) ++lead;
  if (head.compare(lead, 14, "<!doctype html") == 0 || head.compare(lead, 5, "<html") == 0) return "text/html";
  return std::nullopt;
}

std::string media_type(std::string_view bytes, std::string_view path) {
  if (auto m = sniff_media_type(bytes)) return *m;
  return mime_for_path(path);
}

bool is_picture_or_video(std::string_view bytes) {
  auto m = sniff_media_type(bytes);
  return m && (m->rfind("image/", 0) == 0 || m->rfind("video/", 0) == 0);
}

// "/docs/" tries "/docs", "/docs.html", "/docs/index.html" and then "/index.html"; "/" goes
// straight to index.html. The result is empty only when index.html cannot be read either.
std::optional<Served> serve_app_file(const UiFiles& files, std::string_view raw_path) {
  std::string_view p = raw_path;
  if (!p.empty() && p.back() == '/') p.remove_suffix(1);
  std::string path = utf8_lossy(percent_decode(p));
  if (path.empty()) path = "index.html";
  else if (path.front() == '/') path.erase(0, 1);
  // After decoding, so that an escaped backslash (%5C) becomes a slash too.
  std::replace(path.begin(), path.end(), '\\', '/');
  for (const std::string& candidate : {path, path + ".html", path + "/index.html", std::string("index.html")}) {
    std::string key = "/" + candidate;
    auto bytes = files.read(key);
    if (!bytes) continue;  // missing, or an entry that does not decode
    std::string mime = media_type(*bytes, key);
    return Served{key, std::move(mime), std::move(*bytes)};
  }
  return std::nullopt;
}

AppAnswer answer_app_request(const UiFiles& files, std::string_view raw_path, const std::string& policy,
                             const std::function<void(std::string&)>& edit_html) {
  auto served = serve_app_file(files, raw_path);
  if (!served) return {404, "text/plain; charset=utf-8", "not found: " + utf8_lossy(percent_decode(raw_path)), ""};
  AppAnswer a{200, served->mime, std::move(served->bytes), ""};
  // The key that answered decides, not the requested path: a deep link that fell back to
  // /index.html is completed as a page as well.
  if (served->key.ends_with(".html")) {
    // Must come before complete_page, which then also fills nonce placeholders that the edit
    // brings in.
    if (edit_html) edit_html(a.bytes);
    auto page = complete_page(std::move(a.bytes), policy, files.script_hashes());
    a.bytes = std::move(page.html);
    a.policy = std::move(page.policy);
  }
  return a;
}

std::optional<std::string> asset_request_path(std::string_view raw_path) {
  // Drops the slash that parts host and path. "/%2Fhome%2Fa.png" becomes "/home/a.png", while an
  // unescaped "/home/a.png" turns into the relative "home/a.png" and is refused.
  if (!raw_path.empty() && raw_path.front() == '/') raw_path.remove_prefix(1);
  std::string decoded = percent_decode(raw_path);
  // System calls end a path at the first NUL, so the file opened would not be the one the string
  // names.
  if (decoded.find('\0') != std::string::npos) return std::nullopt;
  if (!std::filesystem::path(decoded).is_absolute()) return std::nullopt;
  return decoded;
}

AppAnswer answer_asset_request(const FolderScope& scope, std::string_view raw_path) {
  const std::string text = "text/plain; charset=utf-8";
  auto path = asset_request_path(raw_path);
  // resolve needs an existing regular file, so a missing file is answered with 403 like one
  // outside the scope. 404 is left for a resolved file that cannot be read.
  auto real = path ? scope.resolve(*path) : std::nullopt;
  if (!real) return {403, text, "forbidden", ""};
  auto bytes = read_file(*real);
  if (!bytes) return {404, text, "not found", ""};
  // Judged by content: a text file renamed to .png is refused.
  if (!is_picture_or_video(*bytes)) return {403, text, "forbidden", ""};
  std::string mime = media_type(*bytes, real->string());
  return {200, std::move(mime), std::move(bytes).value(), ""};
}

}  // namespace ostrel::shell
