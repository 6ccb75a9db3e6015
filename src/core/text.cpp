/*
 * Converts between UTF-8 bytes and code points, and builds trimming, lower-casing, splitting and
 * clipping on top. trim_unicode, lower_unicode and split_white_space read their text through
 * decode, which repairs it with utf8_lossy first, so they work on whole code points. utf8_next and
 * head_bytes step by the lead byte alone and rely on text that is already valid. The ASCII helpers
 * and clipped work on bytes and do no repair. Lower-casing searches the generated tables by
 * bisection, so those must stay sorted by code point.
 */
#include "core/text.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <vector>

namespace ostrel {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the valid UTF-8 sequence at s[i], or 0 when it is not valid.
size_t valid_seq_len(std::string_view s, size_t i) {
  auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  if (c < 0x80) return 1;
  size_t n = 0;
  uint32_t min = 0;
  // C0 and C1 could only open an overlong form, and F5 and above only values past U+10FFFF, so
  // these bytes get no length and count as invalid.
  if (c >= 0xC2 && c <= 0xDF) { n = 2; min = 0x80; }
  else if (c >= 0xE0 && c <= 0xEF) { n = 3; min = 0x800; }
  else if (c >= 0xF0 && c <= 0xF4) { n = 4; min = 0x10000; }
  else return 0;
  if (i + n > s.size()) return 0;
  // The shifted mask keeps the payload bits of the lead byte. For D0 9F, n is 2 and the mask 0x1F,
  // which leaves 0x10; the next byte adds its six bits: 0x10 << 6 | 0x1F = 0x41F.
  uint32_t cp = c & (0x7F >> n);
  for (size_t k = 1; k < n; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(i + k) & 0x3F);
  }
  // The byte pattern alone would accept E0 80 80, which decodes to 0, below the three-byte minimum
  // of 0x800. Surrogates and values past U+10FFFF are refused here too.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

// Length of the maximal invalid prefix to replace by one U+FFFD (at least 1).
size_t invalid_len(std::string_view s, size_t i) {
  auto c = static_cast<unsigned char>(s[i]);
  // The lead byte tells how many bytes to expect, and the run stops at the first one that is not a
  // continuation. In E2 82 41 two bytes are replaced and 41 is read again as a letter.
  size_t want = utf8_seq_len(c);
  size_t k = 1;
  while (k < want && i + k < s.size() && (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80) ++k;
  return k;
}

std::vector<uint32_t> decode(std::string_view s) {
  std::vector<uint32_t> out;
  // utf8_next does not check continuation bytes, so the text is repaired before it is walked.
  std::string clean = utf8_lossy(s);
  for (size_t i = 0; i < clean.size();) {
    char32_t cp;
    i += utf8_next(clean, i, cp);
    out.push_back(cp);
  }
  return out;
}

// The inverse of utf8_next for one code point: 0x41F is below 0x800, so it becomes 0xC0 | 0x10 =
// D0 and 0x80 | 0x1F = 9F.
void encode(uint32_t cp, std::string& out) {
  if (cp < 0x80) out += static_cast<char>(cp);
  else if (cp < 0x800) { out += static_cast<char>(0xC0 | (cp >> 6)); out += static_cast<char>(0x80 | (cp & 0x3F)); }
  else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

bool is_unicode_space(uint32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000;
}

struct LowerRun {
  char32_t first, last;
  int32_t delta;
  uint32_t stride;  // 2 where upper and lower case alternate
};
struct LowerSpecial {
  char32_t cp;
  char32_t to[3];
  size_t size;
};
struct CodeRange {
  char32_t first, last;
};

#include "unicode_case_table.inc"

// upper_bound finds the first range that starts after cp, so only the range before it can hold cp.
// This needs ranges that are sorted and do not overlap; both ends are inclusive.
bool in_ranges(const CodeRange* begin, const CodeRange* end, char32_t cp) {
  auto it = std::upper_bound(begin, end, cp, [](char32_t c, const CodeRange& r) { return c < r.first; });
  return it != begin && cp <= (it - 1)->last;
}

bool is_cased(char32_t cp) { return in_ranges(std::begin(kCased), std::end(kCased), cp); }
bool is_case_ignorable(char32_t cp) {
  return in_ranges(std::begin(kCaseIgnorable), std::end(kCaseIgnorable), cp);
}

char32_t simple_lower(char32_t cp) {
  if (cp < 0x80) return cp >= 'A' && cp <= 'Z' ? cp + 32 : cp;
  auto it = std::upper_bound(std::begin(kLowerRuns), std::end(kLowerRuns), cp,
                             [](char32_t c, const LowerRun& r) { return c < r.first; });
  if (it == std::begin(kLowerRuns)) return cp;
  const LowerRun& r = *(it - 1);
  // In a run with stride 2, only code points at an even distance from first are capitals. With
  // first 0x100 and delta 1, 0x100 becomes 0x101, while 0x101 is at distance 1 and stays as it is.
  if (cp > r.last || (cp - r.first) % r.stride != 0) return cp;
  return static_cast<char32_t>(static_cast<int32_t>(cp) + r.delta);
}

// Whether, skipping case-ignorable characters, the next one is cased.
template <class It>
bool cased_after_ignorables(It from, It to) {
  // The ignorable test comes first, so a character in both tables is skipped rather than taken as
  // cased. Reaching the end of the text counts as no cased letter.
  for (; from != to; ++from)
    if (!is_case_ignorable(*from)) return is_cased(*from);
  return false;
}

}  // namespace

size_t utf8_next(std::string_view s, size_t i, char32_t& cp) {
  auto c = static_cast<unsigned char>(s[i]);
  size_t len = std::min(utf8_seq_len(c), s.size() - i);
  cp = len == 1 ? c : c & (0x7F >> len);
  for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  return len;
}

size_t head_bytes(std::string_view s, size_t chars) {
  // A character takes at least one byte, so a text with no more bytes than `chars` fits whole and
  // needs no scan.
  if (s.size() <= chars) return s.size();
  size_t i = 0;
  for (size_t n = 0; i < s.size() && n < chars; ++n) i += utf8_seq_len(static_cast<unsigned char>(s[i]));
  // A sequence cut off at the end of the text can carry i past it, since the step comes from the
  // lead byte alone.
  return std::min(i, s.size());
}

std::string first_chars(std::string_view s, size_t chars) { return std::string(s.substr(0, head_bytes(s, chars))); }

std::u32string utf8_decode(std::string_view s) {
  auto v = decode(s);
  return std::u32string(v.begin(), v.end());
}

std::string utf8_encode(std::u32string_view cps) {
  std::string out;
  for (char32_t cp : cps) encode(cp, out);
  return out;
}

bool is_unicode_alnum(char32_t cp) {
  if (cp < 0x80) return (cp >= '0' && cp <= '9') || (cp >= 'A' && cp <= 'Z') || (cp >= 'a' && cp <= 'z');
  if (cp == 0xAA || cp == 0xB5 || cp == 0xBA) return true;
  // The two exceptions are the multiplication and division signs, which sit among the Latin
  // letters.
  if (cp >= 0xC0 && cp <= 0x24F) return cp != 0xD7 && cp != 0xF7;
  struct Range { char32_t a, b; };
  static constexpr Range ranges[] = {
      {0x370, 0x373}, {0x376, 0x377}, {0x37B, 0x37D}, {0x386, 0x386}, {0x388, 0x3FF}, {0x400, 0x481},
      {0x48A, 0x52F}, {0x531, 0x556}, {0x561, 0x587}, {0x5D0, 0x5EA}, {0x620, 0x64A}, {0x660, 0x669},
      {0x6F0, 0x6F9}, {0x966, 0x96F}, {0x1E00, 0x1FFF}, {0x3041, 0x3096}, {0x30A1, 0x30FA}, {0x3400, 0x4DBF},
      {0x4E00, 0x9FFF}, {0xAC00, 0xD7A3}, {0xFF10, 0xFF19}, {0xFF21, 0xFF3A}, {0xFF41, 0xFF5A}};
  for (const auto& r : ranges)
    if (cp >= r.a && cp <= r.b) return true;
  return false;
}

bool is_valid_utf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    size_t n = valid_seq_len(s, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string utf8_lossy(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    size_t n = valid_seq_len(s, i);
    if (n) {
      out.append(s.substr(i, n));
      i += n;
    } else {
      out.append(kReplacement);
      i += invalid_len(s, i);
    }
  }
  return out;
}

std::string path_text(const std::filesystem::path& p) { return utf8_lossy(p.native()); }

std::string trim_unicode(std::string_view s) {
  auto cps = decode(s);
  size_t a = 0, b = cps.size();
  while (a < b && is_unicode_space(cps[a])) ++a;
  while (b > a && is_unicode_space(cps[b - 1])) --b;
  // a and b count code points, not bytes, so valid text is walked once more to turn them into
  // offsets. For a space, é and a space, a = 1 and b = 2 give bytes 1 to 3. Invalid text is
  // re-encoded from the repaired code points instead.
  if (is_valid_utf8(s)) {
    // Keep the original bytes: find byte offsets of code points a and b.
    size_t idx = 0, start = 0, end = s.size();
    // The loop also visits i == s.size(), because b equals the number of code points when nothing
    // is trimmed at the end.
    for (size_t i = 0; i <= s.size(); ) {
      if (idx == a) start = i;
      if (idx == b) { end = i; break; }
      if (i == s.size()) break;
      i += valid_seq_len(s, i);
      ++idx;
    }
    return std::string(s.substr(start, end - start));
  }
  std::string out;
  for (size_t i = a; i < b; ++i) encode(cps[i], out);
  return out;
}

std::string trim_ascii(std::string_view s) {
  size_t a = 0, b = s.size();
  auto sp = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (a < b && sp(s[a])) ++a;
  while (b > a && sp(s[b - 1])) --b;
  return std::string(s.substr(a, b - a));
}

std::string lower_unicode(std::string_view s) {
  const std::vector<uint32_t> cps = decode(s);
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < cps.size(); ++i) {
    const char32_t cp = cps[i];
    // The reverse iterator starts at the character before i: with four characters and i = 3,
    // rbegin() + 1 is cps[2]. A sigma standing alone has no cased letter before it and becomes σ.
    if (cp == 0x3A3) {
      // Capital sigma ends a word as ς: after a cased letter and before none.
      bool final = cased_after_ignorables(cps.rbegin() + static_cast<std::ptrdiff_t>(cps.size() - i), cps.rend()) &&
                   !cased_after_ignorables(cps.begin() + static_cast<std::ptrdiff_t>(i + 1), cps.end());
      encode(final ? 0x3C2 : 0x3C3, out);
      continue;
    }
    // The specials are looked up before the simple mapping, because one of their characters may
    // become up to three, which a single delta cannot express.
    if (cp >= 0x80) {
      auto sp = std::lower_bound(std::begin(kLowerSpecials), std::end(kLowerSpecials), cp,
                                 [](const LowerSpecial& x, char32_t c) { return x.cp < c; });
      if (sp != std::end(kLowerSpecials) && sp->cp == cp) {
        for (size_t k = 0; k < sp->size; ++k) encode(sp->to[k], out);
        continue;
      }
    }
    encode(simple_lower(cp), out);
  }
  return out;
}

// Bytes of multi-byte UTF-8 sequences are all 0x80 or above, so they never fall within A to Z and
// pass through unchanged.
std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

std::string clipped(std::string_view s, size_t max_bytes) {
  if (s.size() <= max_bytes) return std::string(s);
  // s[cut] is the first byte left out; if it continues a character, the cut moves back to where
  // that character starts. For 61 D0 B9 and a limit of 2, the cut goes from 2 to 1. The ellipsis
  // comes on top of max_bytes.
  size_t cut = max_bytes;
  while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
  return std::string(s.substr(0, cut)) + "…";
}

bool starts_with_ci_ascii(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && iequals_ascii(s.substr(0, prefix.size()), prefix);
}

// Only ASCII letters are folded; other bytes must match exactly, so É and é differ.
bool iequals_ascii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

bool is_white_space(char32_t cp) { return is_unicode_space(cp); }

std::vector<std::string> split_white_space(std::string_view s) {
  std::vector<std::string> out;
  std::string cur;
  for (char32_t cp : utf8_decode(s)) {
    if (is_unicode_space(cp)) {
      if (!cur.empty()) out.push_back(std::move(cur));
      // A moved-from string holds an unspecified value, so it is cleared before the next piece is
      // gathered.
      cur.clear();
    } else {
      cur += utf8_encode(std::u32string_view(&cp, 1));
    }
  }
  if (!cur.empty()) out.push_back(std::move(cur));
  return out;
}

}  // namespace ostrel
