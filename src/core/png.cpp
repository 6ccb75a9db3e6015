/*
 * Decodes PNG bytes held in memory to RGBA and encodes them back through libspng. Each call has
 * its own context, freed on every return by the smart pointer, and library errors become text
 * through spng_text.
 */
#include "core/png.h"

#include <spng.h>

#include <memory>

namespace ostrel {
namespace {
using Ctx = std::unique_ptr<spng_ctx, decltype(&spng_ctx_free)>;
std::string spng_text(int rc) { return std::string("PNG: ") + spng_strerror(rc); }
}  // namespace

Result<Image> decode_png(std::string_view bytes, uint32_t max_side) {
  Ctx ctx(spng_ctx_new(0), spng_ctx_free);
  if (!ctx) return fail("PNG: нет памяти");
  // Must come before the header is read, so an oversized picture fails there, before the pixel
  // buffer is allocated.
  spng_set_image_limits(ctx.get(), max_side, max_side);
  // Chunks with a wrong checksum are used anyway, critical and ancillary ones alike.
  spng_set_crc_action(ctx.get(), SPNG_CRC_USE, SPNG_CRC_USE);
  if (int rc = spng_set_png_buffer(ctx.get(), bytes.data(), bytes.size())) return fail(spng_text(rc));
  spng_ihdr ihdr{};
  if (int rc = spng_get_ihdr(ctx.get(), &ihdr)) return fail(spng_text(rc));
  size_t size = 0;
  // Four bytes a pixel whatever the file's own colour type: 64 by 64 gives 16384.
  if (int rc = spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &size)) return fail(spng_text(rc));
  Image img;
  img.width = ihdr.width;
  img.height = ihdr.height;
  img.rgba.resize(size);
  // SPNG_DECODE_TRNS turns a tRNS chunk into alpha; without it such pixels would come out opaque.
  if (int rc = spng_decode_image(ctx.get(), img.rgba.data(), size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS))
    return fail(spng_text(rc));
  return img;
}

Result<std::string> encode_png(const Image& image) {
  Ctx ctx(spng_ctx_new(SPNG_CTX_ENCODER), spng_ctx_free);
  if (!ctx) return fail("PNG: нет памяти");
  spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1);
  spng_ihdr ihdr{};
  ihdr.width = image.width;
  ihdr.height = image.height;
  ihdr.bit_depth = 8;
  ihdr.color_type = SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
  if (int rc = spng_set_ihdr(ctx.get(), &ihdr)) return fail(spng_text(rc));
  // SPNG_FMT_PNG means the pixels are already in the header's format, so rgba must hold exactly
  // width * height * 4 bytes.
  if (int rc = spng_encode_image(ctx.get(), image.rgba.data(), image.rgba.size(), SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE))
    return fail(spng_text(rc));
  int err = 0;
  size_t len = 0;
  // The buffer now belongs to this function, not to the context, hence the copy and the free
  // below.
  void* buf = spng_get_png_buffer(ctx.get(), &len, &err);
  if (!buf) return fail(spng_text(err));
  std::string out(static_cast<const char*>(buf), len);
  free(buf);
  return out;
}

}  // namespace ostrel
