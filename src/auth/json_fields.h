// Lenient reads of one key of an outside answer (or of the stored list): a
// missing key or one of another type is nothing.
#pragma once
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "core/json.h"

namespace ostrel::auth_json {

inline const std::string* text(const Json& obj, const char* key) {
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(key);
  return it != obj.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
}

// An integer written without fraction or exponent that fits int64.
inline std::optional<int64_t> int64(const Json& obj, const char* key) {
  if (!obj.is_object()) return std::nullopt;
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_number_integer()) return std::nullopt;
  if (it->is_number_unsigned()) {
    auto u = it->get<uint64_t>();
    if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
    return static_cast<int64_t>(u);
  }
  return it->get<int64_t>();
}

// A non-negative integer that fits uint64.
inline std::optional<uint64_t> count(const Json& obj, const char* key) {
  if (!obj.is_object()) return std::nullopt;
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_number_integer()) return std::nullopt;
  if (it->is_number_unsigned()) return it->get<uint64_t>();
  int64_t v = it->get<int64_t>();
  if (v < 0) return std::nullopt;
  return static_cast<uint64_t>(v);
}

}  // namespace ostrel::auth_json
