/*
 * Filters a wanted name byte by byte and derives a UUID from a name alone, so equal names give
 * equal UUIDs.
 */
#include "core/offline_identity.h"

#include "core/digest.h"

namespace ostrel {

std::string sanitize_offline_name(std::string_view wanted) {
  std::string out;
  for (char c : wanted) {
    if (out.size() == 16) break;
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')
      out += c;
  }
  // Bytes outside ASCII are dropped too, so a name wholly in Cyrillic ends up empty and becomes
  // "Player".
  return out.size() < 3 ? "Player" : out;
}

std::string offline_uuid(std::string_view name) {
  auto d = md5("OfflinePlayer:" + std::string(name));
  // The high half of byte 6 becomes 3 and the top two bits of byte 8 become 10: 0xAB turns into
  // 0x3B, 0xFF into 0xBF.
  d[6] = static_cast<uint8_t>((d[6] & 0x0F) | 0x30);
  d[8] = static_cast<uint8_t>((d[8] & 0x3F) | 0x80);
  return to_hex(d.data(), d.size());
}

}  // namespace ostrel
