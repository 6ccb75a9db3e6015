/*
 * Builds form-encoded text: form_encode escapes keys and values separately before joining them, so
 * an & or = inside a value cannot be read as a separator.
 */
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/http.h"

namespace ostrel {

std::string url_encode_component(std::string_view s) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  // Works on unsigned bytes, which keeps c >> 4 within 0 to 15; é, bytes C3 A9, becomes %C3%A9.
  for (unsigned char c : s) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      // A literal plus is escaped as %2B, so it stays distinct from a space.
      out += '+';
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::string form_encode(const std::vector<std::pair<std::string, std::string>>& fields) {
  std::string out;
  for (const auto& [k, v] : fields) {
    if (!out.empty()) out += '&';
    out += url_encode_component(k);
    out += '=';
    out += url_encode_component(v);
  }
  return out;
}

}  // namespace ostrel
