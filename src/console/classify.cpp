/*
 * Derives a log level for a line of game output from its text, then adjusts it with the level of
 * the line before. classify_alone tries its rules in order and the first match wins: stack trace
 * parts, bracketed level markers, the JVM's crash headline, then exception heads. settle_level
 * applies the one rule that needs the previous line, and classify_line chains both. Nothing here
 * keeps state, so the caller carries last_level from line to line.
 */
#include "console/classify.h"

#include <algorithm>
#include <cstddef>

#include "core/text.h"

namespace ostrel {
namespace {

constexpr std::string_view kFatal = "fatal", kError = "error", kWarn = "warn", kInfo = "info", kDebug = "debug",
                           kTrace = "trace";

std::string_view trim_leading_ws(std::string_view s) {
  // Nearly every line starts with a printable ASCII character.
  if (!s.empty() && static_cast<unsigned char>(s[0]) > 0x20 && static_cast<unsigned char>(s[0]) < 0x80) return s;
  size_t i = 0;
  while (i < s.size()) {
    char32_t cp;
    size_t len = utf8_next(s, i, cp);
    if (!is_white_space(cp)) break;
    i += len;
  }
  return s.substr(i);
}

struct Marker {
  std::string_view name;  // without its opener
  std::string_view level;
};
// Order is priority: find_marker prefers the lower index, not the earlier place in the line, so
// "[main/INFO]: got [ERROR]" is an error. Each name includes its "]", so "[Information" does not
// match INFO.
const Marker kMarkers[] = {
    {"FATAL]", kFatal}, {"ERROR]", kError}, {"SEVERE]", kError}, {"WARN]", kWarn},
    {"WARNING]", kWarn}, {"INFO]", kInfo},  {"DEBUG]", kDebug},  {"TRACE]", kDebug},
};
constexpr size_t kNoMarker = sizeof(kMarkers) / sizeof(kMarkers[0]);

char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool marker_at(std::string_view h, size_t i, std::string_view m) {
  // Needs i <= h.size(), or the unsigned subtraction wraps; find_marker passes at most one past
  // the last opener.
  if (h.size() - i < m.size()) return false;
  for (size_t k = 0; k < m.size(); ++k)
    if (ascii_upper(h[i + k]) != m[k]) return false;
  return true;
}

// The earliest marker of the table found after a "/" or "[" in the line's
// first 160 characters, ASCII letters compared upper-cased.
size_t find_marker(std::string_view t) {
  const std::string_view h = t.substr(0, head_bytes(t, 160));
  size_t best = kNoMarker;
  for (size_t i = h.find_first_of("[/"); i != std::string_view::npos && best != 0; i = h.find_first_of("[/", i + 1))
    for (size_t m = 0; m < best; ++m)
      if (marker_at(h, i + 1, kMarkers[m].name)) {
        // From here only lower indexes are tried, and index 0 ends the search.
        best = m;
        break;
      }
  return best;
}

}  // namespace

Classified classify_alone(std::string_view t, bool err) {
  std::string_view s = trim_leading_ws(t);
  if ((t.starts_with('\t') || t.starts_with("  ")) && s.starts_with("at ")) return {kTrace};
  if (s.starts_with("Caused by:") || s.starts_with("Suppressed:") || (s.starts_with("... ") && s.ends_with(" more")))
    return {kTrace};
  if (size_t m = find_marker(t); m != kNoMarker) return {kMarkers[m].level};
  if (s.starts_with("# A fatal error has been detected")) return {kFatal};
  Classified c{err ? kWarn : kInfo, s.starts_with('#')};
  if (s.starts_with("Exception in thread")) {
    c.level = kError;
    return c;
  }
  // A head with a space is no class name: no need to look for its ":".
  size_t end = 0;
  while (end < s.size() && s[end] != ':' && s[end] != ' ') ++end;
  if (end == s.size() || s[end] == ':') {
    // "java.io.IOException: x" gives the head "java.io.IOException", an error; "Error: x" has no
    // dot and keeps the default level.
    std::string_view h = s.substr(0, end);
    if (h.find('.') != std::string_view::npos && (h.ends_with("Exception") || h.ends_with("Error"))) c.level = kError;
  }
  return c;
}

std::string_view settle_level(const Classified& c, std::string_view last_level) {
  return c.fatal_after_fatal && last_level == kFatal ? kFatal : c.level;
}

std::string_view classify_line(std::string_view t, bool err, std::string_view last_level) {
  return settle_level(classify_alone(t, err), last_level);
}

}  // namespace ostrel
