#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "core/picture_bytes.h"

namespace ostrel {
namespace {

std::string le32(uint32_t v) {
  std::string s;
  for (int i = 0; i < 4; ++i) s += static_cast<char>(v >> (8 * i) & 0xFF);
  return s;
}

// One transparent pixel, as an encoder writes it.
const std::string kPng(
    "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x01\0\0\0\x01\x08\x06\0\0\0\x1f\x15\xc4\x89"
    "\0\0\0\x0bIDAT\x78\x9c\x63\x60\0\x02\0\0\x05\0\x01\x7a\x5e\xab\x3f\0\0\0\0IEND\xae\x42\x60\x82",
    68);

// The segments of a progressive JPEG: an Exif segment that holds a thumbnail
// with its own end marker, two scans whose coded data holds a stuffed 0xFF and
// a restart marker, a table between them, then the end of the image.
const std::string kJpeg = std::string("\xff\xd8", 2) +
                          std::string("\xff\xe1\x00\x0e" "Exif\0\0" "\xff\xd8\xff\xd9\x00\x00", 16) +
                          std::string("\xff\xdb\x00\x04\x00\x01", 6) +
                          std::string("\xff\xc2\x00\x0b\x08\x00\x01\x00\x01\x01\x01\x11\x00", 13) +
                          std::string("\xff\xda\x00\x08\x01\x01\x00\x00\x3f\x00", 10) +
                          std::string("\x12\x34\xff\x00\x56\xff\xd0\x78", 8) +
                          std::string("\xff\xc4\x00\x05\x00\x01\x02", 7) +
                          std::string("\xff\xda\x00\x08\x01\x01\x00\x00\x3f\x00", 10) +
                          std::string("\x9a\xff\x00\xbc", 4) + std::string("\xff\xd9", 2);

// A global colour table, a graphic control extension, one image, the trailer.
const std::string kGif = std::string("GIF89a\x01\x00\x01\x00\x80\x00\x00", 13) + std::string("\0\0\0\xff\xff\xff", 6) +
                         std::string("\x21\xf9\x04\x01\x00\x00\x00\x00", 8) +
                         std::string("\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00", 10) +
                         std::string("\x02\x02\x44\x01\x00", 5) + ";";

const std::string kWebp = "RIFF" + le32(4 + 8 + 6) + "WEBPVP8L" + le32(6) + std::string("\x2f\0\0\0\x07\0", 6);

// 1×1 at 24 bits: the file and information headers, one padded row.
const std::string kBmp = "BM" + le32(58) + le32(0) + le32(54) + le32(40) + le32(1) + le32(1) +
                         std::string("\x01\x00\x18\x00", 4) + le32(0) + le32(4) + le32(2835) + le32(2835) + le32(0) +
                         le32(0) + std::string("\x10\x20\x30\x00", 4);

// A picture is whole at its format's end and not one byte before: a body cut
// anywhere short of it, even just after a thumbnail's own end, is not kept.
TEST(PictureBytes, WholeOnlyUpToTheEndItsFormatMarks) {
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {{"png", kPng}, {"jpeg", kJpeg}, {"gif", kGif}, {"webp", kWebp}, {"bmp", kBmp}};
  for (const auto& c : cases) {
    ASSERT_TRUE(picture_media_type(c.bytes)) << c.what;
    EXPECT_TRUE(picture_is_whole(c.bytes)) << c.what;
    // What a server pads after the end does not make it less whole.
    EXPECT_TRUE(picture_is_whole(c.bytes + std::string(40, '\0'))) << c.what;
    for (size_t cut = 0; cut < c.bytes.size(); ++cut)
      EXPECT_FALSE(picture_is_whole(c.bytes.substr(0, cut))) << c.what << " cut at " << cut;
  }
  EXPECT_FALSE(picture_is_whole("<html>a portal page</html>"));
}

}  // namespace
}  // namespace ostrel
