#include "auth/skin_face.h"

#include <cstdint>
#include <cstdio>

#include "core/png.h"

namespace ostrel {

std::optional<std::vector<std::string>> face_colors(std::string_view png) {
  // Grey images are refused, so the colour type is read from the header.
  static constexpr std::string_view kSig("\x89PNG\r\n\x1a\n", 8);
  if (png.size() < 26 || png.substr(0, 8) != kSig || png.substr(12, 4) != "IHDR") return std::nullopt;
  const auto color_type = static_cast<uint8_t>(png[25]);
  if (color_type == 0 || color_type == 4) return std::nullopt;
  // 4096² RGBA is the 64 MiB the decoder may use.
  auto img = decode_png(png, 4096);
  if (!img || img->width < 64 || img->height < 32) return std::nullopt;
  std::vector<std::string> out;
  out.reserve(64);
  for (uint32_t y = 0; y < 8; ++y) {
    for (uint32_t x = 0; x < 8; ++x) {
      const uint8_t* f = img->at(8 + x, 8 + y);
      const uint8_t* h = img->at(40 + x, 8 + y);
      const unsigned a = h[3];
      unsigned c[3];
      for (int i = 0; i < 3; ++i) c[i] = a == 0 ? f[i] : (h[i] * a + f[i] * (255 - a)) / 255;
      char buf[8];
      std::snprintf(buf, sizeof buf, "#%02x%02x%02x", c[0], c[1], c[2]);
      out.emplace_back(buf);
    }
  }
  return out;
}

}  // namespace ostrel
