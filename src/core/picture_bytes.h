// What kind of picture a file's bytes hold, judged by its header: the leading
// signature, and for BMP and icons the header fields, which a text that only
// starts like one does not have.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace ostrel {

// "image/png", "image/jpeg", "image/gif", "image/webp", "image/bmp" or
// "image/vnd.microsoft.icon"; nothing for anything else.
std::optional<std::string> picture_media_type(std::string_view bytes);

// A picture of one of those kinds that is all there: its structure read from
// the start up to the end its format marks (PNG's IEND chunk, JPEG's end of
// image, GIF's trailer, the lengths RIFF and BMP announce). A picture cut
// short is not whole.
bool picture_is_whole(std::string_view bytes);

}  // namespace ostrel
