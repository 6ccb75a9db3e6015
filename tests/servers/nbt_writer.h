// Builds NBT bytes the way the game writes them, for fixtures made in the test.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ostrel::test {

inline std::string be(uint64_t v, int n) {
  std::string out;
  for (int i = n - 1; i >= 0; --i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  return out;
}
inline std::string nbt_str(const std::string& s) { return be(s.size(), 2) + s; }

// A named tag: type byte, name, payload.
inline std::string named(uint8_t type, const std::string& name, const std::string& payload) {
  return std::string(1, static_cast<char>(type)) + nbt_str(name) + payload;
}
inline std::string str_tag(const std::string& name, const std::string& value) { return named(8, name, nbt_str(value)); }
inline std::string int_tag(const std::string& name, int32_t v) { return named(3, name, be(static_cast<uint32_t>(v), 4)); }
// Payload of a compound made of named tags.
inline std::string compound(const std::vector<std::string>& tags) {
  std::string out;
  for (const auto& t : tags) out += t;
  return out + std::string(1, '\0');
}
// Payload of a list whose elements are payloads of `type`.
inline std::string list(uint8_t type, const std::vector<std::string>& payloads) {
  std::string out(1, static_cast<char>(type));
  out += be(payloads.size(), 4);
  for (const auto& p : payloads) out += p;
  return out;
}

// One saved server; a missing field is left out.
struct Entry {
  std::optional<std::string> ip, name, icon;
};
inline std::string servers_dat(const std::vector<Entry>& entries) {
  std::vector<std::string> elems;
  for (const auto& e : entries) {
    std::vector<std::string> tags;
    if (e.name) tags.push_back(str_tag("name", *e.name));
    if (e.ip) tags.push_back(str_tag("ip", *e.ip));
    if (e.icon) tags.push_back(str_tag("icon", *e.icon));
    tags.push_back(named(1, "acceptTextures", std::string(1, '\1')));
    elems.push_back(compound(tags));
  }
  return named(10, "", compound({named(9, "servers", list(10, elems))}));
}

}  // namespace ostrel::test
