// NBT as servers.dat and level.dat bring it: plain and gzip-wrapped.
#include "fuzz_driver.h"
#include "saves/level_dat.h"
#include "servers/nbt.h"
#include "servers/saved_servers.h"

namespace {
// Big-endian, as NBT stores numbers: the loop takes the highest of the n bytes first, so be(2, 4)
// gives 00 00 00 02. Bits above n bytes are dropped.
std::string be(uint64_t v, int n) {
  std::string out;
  for (int i = n - 1; i >= 0; --i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  return out;
}
// The length goes in two bytes, so a seed string must stay under 65536 bytes or its prefix wraps.
std::string str(const std::string& s) { return be(s.size(), 2) + s; }
std::string named(int type, const std::string& name, const std::string& payload) {
  return std::string(1, static_cast<char>(type)) + str(name) + payload;
}
}  // namespace

int main(int argc, char** argv) {
  // The body of one list element: it has no type byte or name of its own, only its fields and the
  // zero byte that ends a compound.
  const std::string server = named(8, "ip", str("mc.example.org")) + named(8, "name", str("Main")) + std::string(1, '\0');
  const std::vector<std::string> seeds = {
      named(10, "", named(9, "servers", std::string(1, '\x0A') + be(2, 4) + server + server) + std::string(1, '\0')),
      named(10, "", named(10, "Data", named(8, "LevelName", str("w")) + named(3, "GameType", be(1, 4)) +
                                          named(9, "l", std::string(1, '\x03') + be(2, 4) + be(7, 4) + be(8, 4)) +
                                          named(11, "a", be(1, 4) + be(5, 4)) + std::string(1, '\0')) +
                        std::string(1, '\0')),
  };
  return ostrel::fuzz::run(argc, argv, seeds, [](std::string_view in) {
    (void)ostrel::servers::read_nbt(in);
    (void)ostrel::servers::read_nbt(in, {3, 1024});
    (void)ostrel::servers::parse_servers_dat(in, "fuzz");
    // The seeds are all plain NBT, so this read is reached only by an input that unpacks as gzip.
    if (auto raw = ostrel::gunzip(in, 1 << 20)) (void)ostrel::servers::read_nbt(*raw);
  });
}
