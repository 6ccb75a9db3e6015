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

uint32_t be(std::string_view b, size_t at, size_t bytes) {
  uint32_t v = 0;
  for (size_t i = 0; i < bytes; ++i) v = v << 8 | static_cast<unsigned char>(b[at + i]);
  return v;
}

// Chunk after chunk from the signature on, up to a whole IEND chunk.
bool png_whole(std::string_view b) {
  for (size_t at = 8; at + 12 <= b.size();) {
    const uint64_t length = be(b, at, 4);
    const uint64_t end = at + 12 + length;
    if (end > b.size()) return false;
    if (b.substr(at + 4, 4) == "IEND"sv) return true;
    at = static_cast<size_t>(end);
  }
  return false;
}

// Segment after segment, each scan's coded data to the marker that ends it,
// up to the end-of-image marker. A thumbnail's own end marker lies inside a
// segment, so it is stepped over.
bool jpeg_whole(std::string_view b) {
  size_t at = 2;
  while (true) {
    if (at >= b.size() || static_cast<unsigned char>(b[at]) != 0xFF) return false;
    while (at < b.size() && static_cast<unsigned char>(b[at]) == 0xFF) ++at;  // fill bytes
    if (at >= b.size()) return false;
    const unsigned char marker = static_cast<unsigned char>(b[at++]);
    if (marker == 0xD9) return true;
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;  // no length follows
    if (at + 2 > b.size()) return false;
    const size_t length = be(b, at, 2);
    if (length < 2 || at + length > b.size()) return false;
    at += length;
    if (marker != 0xDA) continue;
    // Coded data: a 0xFF in it is followed by 0x00 (a stuffed byte) or a restart marker.
    while (true) {
      at = b.find('\xFF', at);
      if (at == std::string_view::npos || at + 1 >= b.size()) return false;
      const unsigned char next = static_cast<unsigned char>(b[at + 1]);
      if (next == 0x00 || (next >= 0xD0 && next <= 0xD7)) {
        at += 2;
        continue;
      }
      break;
    }
  }
}

// Skips a run of sub-blocks, answering where the terminating empty one ends.
std::optional<size_t> gif_sub_blocks(std::string_view b, size_t at) {
  while (at < b.size()) {
    const size_t n = static_cast<unsigned char>(b[at]);
    at += 1 + n;
    if (n == 0) return at;
  }
  return std::nullopt;
}

// The screen descriptor and its colour table, then extensions and images up
// to the trailer.
bool gif_whole(std::string_view b) {
  if (b.size() < 13) return false;
  size_t at = 13;
  if (const unsigned flags = static_cast<unsigned char>(b[10]); flags & 0x80) at += 3u << ((flags & 7) + 1);
  while (at < b.size()) {
    const unsigned char block = static_cast<unsigned char>(b[at]);
    if (block == 0x3B) return true;
    std::optional<size_t> next;
    if (block == 0x21) {
      next = gif_sub_blocks(b, at + 2);
    } else if (block == 0x2C) {
      if (at + 10 > b.size()) return false;
      size_t data = at + 10;
      if (const unsigned flags = static_cast<unsigned char>(b[at + 9]); flags & 0x80) data += 3u << ((flags & 7) + 1);
      next = gif_sub_blocks(b, data + 1);  // after the LZW code size
    }
    if (!next) return false;
    at = *next;
  }
  return false;
}

}  // namespace

bool picture_is_whole(std::string_view b) {
  const auto type = picture_media_type(b);
  if (!type) return false;
  if (*type == "image/png") return png_whole(b);
  if (*type == "image/jpeg") return jpeg_whole(b);
  if (*type == "image/gif") return gif_whole(b);
  // RIFF's own length of what follows its first eight bytes.
  if (*type == "image/webp") return b.size() >= 12 && b.size() >= 8 + static_cast<uint64_t>(le(b, 4, 4));
  // The file's length in its header (0 in some writers' files); icons' images
  // all lie inside the file already.
  if (*type == "image/bmp") return le(b, 2, 4) <= b.size();
  return true;
}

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
