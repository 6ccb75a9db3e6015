// level.dat fixtures: the NBT writer of the server tests plus the few tags and
// the gzip layer a world's level.dat needs.
#pragma once
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "../servers/nbt_writer.h"

namespace ostrel::test::nbt {

using test::be;
using test::compound;
using test::named;
// Casting to the unsigned type of the same width keeps the bit pattern without sign extension, so
// -1 is written as the single byte ff.
inline std::string byte(const std::string& n, int8_t v) { return named(1, n, be(static_cast<uint8_t>(v), 1)); }
inline std::string int32(const std::string& n, int32_t v) { return int_tag(n, v); }
inline std::string int64(const std::string& n, int64_t v) { return named(4, n, be(static_cast<uint64_t>(v), 8)); }
inline std::string dbl(const std::string& n, double v) {
  // NBT stores a double as its eight raw bytes; memcpy reads them without breaking aliasing rules.
  uint64_t bits;
  std::memcpy(&bits, &v, 8);
  return named(6, n, be(bits, 8));
}
inline std::string text(const std::string& n, const std::string& v) { return str_tag(n, v); }
// Members are already encoded tags, so calls nest from the inside out.
inline std::string sub(const std::string& n, const std::vector<std::string>& members) {
  return named(10, n, compound(members));
}
// A root compound named "" holding Data.
inline std::string level(const std::vector<std::string>& data) { return sub("", {sub("Data", data)}); }

inline std::string gzip(const std::string& raw) {
  z_stream zs{};
  // Adding 16 to the window bits makes zlib write a gzip header and trailer.
  deflateInit2(&zs, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  // The bound is asked for after initialisation because it depends on those settings; it leaves
  // room for one Z_FINISH call to complete.
  std::string out(deflateBound(&zs, raw.size()) + 32, '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(raw.data()));
  zs.avail_in = static_cast<uInt>(raw.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  deflate(&zs, Z_FINISH);
  // total_out belongs to the stream, so it is read before deflateEnd.
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

}  // namespace ostrel::test::nbt
