// PNG images as 8-bit RGBA (libspng).
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace ostrel {

struct Image {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> rgba;  // row by row, 4 bytes a pixel
  uint8_t* at(uint32_t x, uint32_t y) { return &rgba[(static_cast<size_t>(y) * width + x) * 4]; }
  const uint8_t* at(uint32_t x, uint32_t y) const { return &rgba[(static_cast<size_t>(y) * width + x) * 4]; }
};

// Refuses images larger than max_side on either side before decoding them.
Result<Image> decode_png(std::string_view bytes, uint32_t max_side = 4096);
Result<std::string> encode_png(const Image& image);

}  // namespace ostrel
