/*
 * Loads a gzip-compressed NBT file into memory, inflates it under a size limit and hands the bytes
 * to the NBT reader; a failure at any stage is returned to the caller.
 */
#include "saves/level_dat.h"

#include <zlib.h>

#include "core/fs_util.h"
#include "core/text.h"

namespace ostrel {

Result<std::string> gunzip(std::string_view bytes, uint64_t max_bytes) {
  z_stream zs{};
  // 16 + 15: gzip framing only.
  if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK) return fail("gzip: не удалось начать распаковку");
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  zs.avail_in = static_cast<uInt>(bytes.size());
  std::string out;
  char buf[65536];
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    zs.next_out = reinterpret_cast<Bytef*>(buf);
    zs.avail_out = sizeof buf;
    // Cut-off or empty input cannot keep the loop spinning: once the input is used up, a call that
    // makes no progress returns Z_BUF_ERROR.
    rc = inflate(&zs, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END) {
      std::string why = zs.msg ? zs.msg : (rc == Z_BUF_ERROR ? "данные обрываются" : "повреждённые данные");
      inflateEnd(&zs);
      return fail("gzip: " + why);
    }
    const size_t got = sizeof buf - zs.avail_out;
    // Tested before the append, so the result never exceeds the limit: at 100000 bytes, a first
    // chunk of 65536 is kept and a second of 40000 is refused.
    if (out.size() + got > max_bytes) {
      inflateEnd(&zs);
      return fail("gzip: больше " + bytes_genitive_ru(max_bytes) + " после распаковки");
    }
    out.append(buf, got);
  }
  inflateEnd(&zs);
  return out;
}

Result<servers::NbtRoot> read_gzip_nbt(const std::filesystem::path& path, const servers::NbtLimits& limits) {
  // zlib counts input in 32 bits; level.dat is a few kilobytes.
  OSTREL_TRY(std::string packed, read_file(path, kMaxLevelDatBytes));
  OSTREL_TRY(std::string raw, gunzip(packed));
  return servers::read_nbt(raw, limits);
}

}  // namespace ostrel
