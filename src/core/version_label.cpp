/*
 * Reads a loader and a game version out of a label and decides whether the pair is supported.
 * parse_version_label takes the loader from the start of the label and the version from its last
 * word; check_loader_published then compares that version's numbers, obtained from
 * version_numbers.
 */
#include "core/version_label.h"

#include "core/text.h"

namespace ostrel {

namespace {

// Length of the Unicode white-space character at s[i] (0 when there is none).
size_t space_len(std::string_view s, size_t i) {
  auto c = static_cast<unsigned char>(s[i]);
  if ((c >= 0x09 && c <= 0x0D) || c == 0x20) return 1;
  static constexpr std::string_view kMulti[] = {
      "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81",
      "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86",
      "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8",
      "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"};
  // substr stops at the end of the text, so a sequence cut short there simply does not match.
  for (auto m : kMulti)
    if (s.substr(i, m.size()) == m) return m.size();
  return 0;
}

}  // namespace

ParsedLabel parse_version_label(std::string_view label) {
  ParsedLabel out;
  std::string lower = lower_unicode(label);
  std::string_view l = lower;
  if (l.starts_with("fabric"))
    out.loader = LoaderKind::Fabric;
  else if (l.starts_with("neoforge"))
    out.loader = LoaderKind::NeoForge;
  else if (l.starts_with("forge"))
    out.loader = LoaderKind::Forge;

  std::string_view last;
  // Each word overwrites the one before, so the last remains: "Fabric 1.20.1" leaves "1.20.1".
  for (size_t i = 0; i < label.size();) {
    if (size_t n = space_len(label, i)) {
      i += n;
      continue;
    }
    size_t start = i;
    while (i < label.size() && space_len(label, i) == 0) ++i;
    last = label.substr(start, i - start);
  }
  // A last word without a digit, as in plain "Forge", leaves the version unset.
  if (last.find_first_of("0123456789") != std::string_view::npos) out.game_version = std::string(last);
  return out;
}

Status check_loader_published(const ParsedLabel& label) {
  if (label.loader != LoaderKind::NeoForge || !label.game_version) return {};
  const std::string& v = *label.game_version;
  const std::vector<uint64_t> n = version_numbers(v);
  if (!v.starts_with("1.") || n.size() < 2) return {};
  const uint64_t minor = n[1], patch = n.size() > 2 ? n[2] : 0;
  // 1.20.1 gives minor 20 and patch 1 and is refused; 1.20 counts as patch 0 and is refused too,
  // while 1.21 passes on its minor number.
  if (minor > 20 || (minor == 20 && patch >= 2)) return {};
  return fail("NeoForge для Minecraft " + v + " Ostrel пока не поддерживает (NeoForge — с 1.20.2).");
}

std::vector<uint64_t> version_numbers(std::string_view text) {
  std::vector<uint64_t> out;
  for (size_t i = 0; i < text.size();) {
    if (text[i] < '0' || text[i] > '9') {
      ++i;
      continue;
    }
    uint64_t v = 0;
    bool overflow = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
      uint64_t d = static_cast<uint64_t>(text[i] - '0');
      // Tested before multiplying, since the product would wrap. The remaining digits are still
      // consumed and the whole number is dropped, not cut.
      if (v > (UINT64_MAX - d) / 10) overflow = true;
      v = v * 10 + d;
    }
    if (!overflow) out.push_back(v);
  }
  return out;
}

}  // namespace ostrel
