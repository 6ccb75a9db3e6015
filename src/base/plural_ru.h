// Russian nouns counted by a number, for messages of every layer (the platform
// layer's among them).
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace ostrel {

// The Russian form of a noun counted by `n`: `one` after 1, 21, 31…, `few`
// after 2–4, 22–24…, `many` after the rest (0, 5–20, 25–30…).
constexpr std::string_view plural_ru(uint64_t n, std::string_view one, std::string_view few, std::string_view many) {
  const uint64_t tens = n % 100, units = n % 10;
  if (tens >= 11 && tens <= 14) return many;
  if (units == 1) return one;
  if (units >= 2 && units <= 4) return few;
  return many;
}
// The number, a space and its form: "3 байта".
inline std::string counted_ru(uint64_t n, std::string_view one, std::string_view few, std::string_view many) {
  std::string text = std::to_string(n);
  text += ' ';
  text += plural_ru(n, one, few, many);
  return text;
}
// A count of bytes as a subject or object: "1 байт", "3 байта", "5 байт".
inline std::string bytes_ru(uint64_t n) { return counted_ru(n, "байт", "байта", "байт"); }
// A count of bytes after "больше" or "меньше", which ask for the genitive:
// "больше 1 байта", "больше 21 байта", "больше 3 байт".
inline std::string bytes_genitive_ru(uint64_t n) { return counted_ru(n, "байта", "байт", "байт"); }

}  // namespace ostrel
