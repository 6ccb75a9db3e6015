// The face of a skin: the 8×8 front of the head with the hat layer laid over it.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

// 64 colours "#rrggbb", row by row; nothing for an image that is not a colour
// PNG of at least 64×32.
std::optional<std::vector<std::string>> face_colors(std::string_view png_bytes);

}  // namespace ostrel
