#include "core/picture_bytes.h"

#include <cstdint>

namespace ostrel {
namespace {

using namespace std::string_view_literals;

uint32_t le(std::string_view b, size_t at, size_t bytes) {
  uint32_t v = 0;
  for (size_t i = 0; i < bytes; ++i) v |= static_cast<uint32_t>(static_cast<unsigned char>(b[at + i])) << (8 * i);
  return v;
}

// The file header, an information header of a known size, one plane, a known
// depth, a width, a height, and pixels that begin after the headers and
// inside the file.
bool is_bmp(std::string_view b) {
  if (b.size() < 26 || !b.starts_with("BM"sv)) return false;
  const uint32_t info = le(b, 14, 4);
  uint32_t width, height, planes, depth;
  if (info == 12) {
    width = le(b, 18, 2), height = le(b, 20, 2), planes = le(b, 22, 2), depth = le(b, 24, 2);
  } else if (info == 40 || info == 52 || info == 56 || info == 64 || info == 108 || info == 124) {
    if (b.size() < 14 + info) return false;
    width = le(b, 18, 4), height = le(b, 22, 4), planes = le(b, 26, 2), depth = le(b, 28, 2);
  } else {
    return false;
  }
  const uint32_t pixels = le(b, 10, 4);
  const bool known_depth = depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16 || depth == 24 || depth == 32;
  return planes == 1 && known_depth && width != 0 && height != 0 && pixels >= 14 + info && pixels <= b.size();
}

// Reserved 0, type 1, at least one image, and every image of the directory
// inside the file, after the directory.
bool is_icon(std::string_view b) {
  if (b.size() < 6 || !b.starts_with("\x00\x00\x01\x00"sv)) return false;
  const uint32_t count = le(b, 4, 2);
  const uint64_t directory_end = 6 + 16ull * count;
  if (count == 0 || directory_end > b.size()) return false;
  for (uint32_t i = 0; i < count; ++i) {
    const size_t entry = 6 + 16 * static_cast<size_t>(i);
    const uint64_t bytes = le(b, entry + 8, 4), offset = le(b, entry + 12, 4);
    if (bytes == 0 || offset < directory_end || offset + bytes > b.size()) return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> picture_media_type(std::string_view b) {
  auto starts = [&](std::string_view magic, size_t at = 0) {
    return b.size() >= at + magic.size() && b.substr(at, magic.size()) == magic;
  };
  if (starts("\x89PNG\r\n\x1a\n"sv)) return "image/png";
  if (starts("\xff\xd8\xff"sv)) return "image/jpeg";
  if (starts("GIF87a"sv) || starts("GIF89a"sv)) return "image/gif";
  if (starts("RIFF"sv) && starts("WEBP"sv, 8)) return "image/webp";
  if (is_bmp(b)) return "image/bmp";
  if (is_icon(b)) return "image/vnd.microsoft.icon";
  return std::nullopt;
}

}  // namespace ostrel
