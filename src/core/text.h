// Text helpers shared by every module: lossy UTF-8, paths as text, trimming.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/plural_ru.h"

namespace ostrel {

// Replaces every byte sequence that is not valid UTF-8 with U+FFFD.
std::string utf8_lossy(std::string_view bytes);
bool is_valid_utf8(std::string_view bytes);

// A path as text for the interface or for JSON: invalid parts become U+FFFD.
std::string path_text(const std::filesystem::path& p);

// Trims Unicode white space (ASCII and the common Unicode spaces) at both ends.
std::string trim_unicode(std::string_view s);
std::string trim_ascii(std::string_view s);

// The full Unicode lower case (İ becomes i and a combining dot, a word-final Σ
// becomes ς), from a table the build generates out of the Unicode data.
std::string lower_unicode(std::string_view s);
std::string lower_ascii(std::string_view s);

// Bytes of the UTF-8 sequence a lead byte opens; 1 for a byte that opens none.
constexpr size_t utf8_seq_len(unsigned char lead) {
  return lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}
// The code point at s[i] of valid UTF-8 text and its byte length (cut short
// at the end of the text).
size_t utf8_next(std::string_view s, size_t i, char32_t& cp);
// The byte length of the first `chars` characters of valid UTF-8 text, and
// those characters.
size_t head_bytes(std::string_view s, size_t chars);
std::string first_chars(std::string_view s, size_t chars);

// Code points of valid UTF-8 (invalid parts as U+FFFD) and back.
std::u32string utf8_decode(std::string_view s);
std::string utf8_encode(std::u32string_view cps);
// Letters and digits of the common scripts (Latin, Greek, Cyrillic, Armenian,
// Hebrew, Arabic, CJK, Kana, Hangul) and their decimal digits.
bool is_unicode_alnum(char32_t cp);

// Unicode White_Space.
bool is_white_space(char32_t cp);
// The non-empty pieces of the text between runs of Unicode white space.
std::vector<std::string> split_white_space(std::string_view s);

bool starts_with_ci_ascii(std::string_view s, std::string_view prefix);

// Texts from outside (answers, arguments) quoted in a message: at most
// `max_bytes` of them, cut between characters, then "…" when something was cut.
inline constexpr size_t kQuotedAnswerBytes = 300;
inline constexpr size_t kQuotedArgumentBytes = 200;
std::string clipped(std::string_view s, size_t max_bytes);
bool iequals_ascii(std::string_view a, std::string_view b);

}  // namespace ostrel
