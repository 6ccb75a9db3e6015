// A plain mutation loop: seeds are flipped, cut, grown and spliced with a fixed
// random seed, so any crash found comes back with the same arguments. A target
// only has to survive every input; a crash or hang is the finding.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel::fuzz {

// A file's bytes, empty when it cannot be read.
inline std::string read_bytes(const char* path) {
  std::string out;
  if (std::FILE* f = std::fopen(path, "rb")) {
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
    std::fclose(f);
  }
  return out;
}

inline void write_bytes(const char* path, std::string_view data) {
  if (std::FILE* f = std::fopen(path, "wb")) {
    std::fwrite(data.data(), 1, data.size(), f);
    std::fclose(f);
  }
}

inline std::string mutate(const std::string& in, const std::vector<std::string>& pool, std::mt19937_64& rng) {
  std::string s = in;
  const int steps = 1 + static_cast<int>(rng() % 8);
  for (int i = 0; i < steps; ++i) {
    const size_t at = s.empty() ? 0 : rng() % s.size();
    switch (rng() % 7) {
      case 0:
        if (!s.empty()) s[at] = static_cast<char>(s[at] ^ (1u << (rng() % 8)));
        break;
      case 1:
        if (!s.empty()) s[at] = static_cast<char>(rng());
        break;
      case 2: s.insert(at, 1 + rng() % 16, static_cast<char>(rng())); break;
      case 3:
        if (!s.empty()) s.erase(at, 1 + rng() % std::min<size_t>(64, s.size() - at));
        break;
      case 4:  // a chunk repeated: lists and nesting grow this way
        if (!s.empty()) {
          const size_t len = 1 + rng() % std::min<size_t>(32, s.size() - at);
          const std::string chunk = s.substr(at, len);
          for (int k = static_cast<int>(rng() % 64); k > 0; --k) s.insert(at, chunk);
        }
        break;
      case 5: {  // an interesting number: lengths and counts
        static const uint32_t values[] = {0, 1, 0x7F, 0x80, 0xFF, 0xFFFF, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
        const uint32_t v = values[rng() % std::size(values)];
        for (int b = 0; b < 4 && at + b < s.size(); ++b) s[at + b] = static_cast<char>(v >> (8 * (3 - b)));
        break;
      }
      default: {  // a piece of another seed
        const std::string& other = pool[rng() % pool.size()];
        if (!other.empty()) {
          const size_t from = rng() % other.size();
          s.insert(at, other.substr(from, 1 + rng() % (other.size() - from)));
        }
        break;
      }
    }
    if (s.size() > (1u << 20)) s.resize(1u << 20);
  }
  return s;
}

// argv: [iterations] [seed]
inline int run(int argc, char** argv, const std::vector<std::string>& seeds,
               const std::function<void(std::string_view)>& target) {
  const uint64_t iterations = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 100000;
  const uint64_t seed = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1;
  std::mt19937_64 rng(seed);
  std::vector<std::string> pool = seeds;
  for (const auto& s : seeds) target(s);
  for (uint64_t i = 0; i < iterations; ++i) {
    std::string input = mutate(pool[rng() % pool.size()], pool, rng);
    target(input);
    // Keep some inputs as seeds of their own, so mutations build on mutations.
    if (rng() % 64 == 0 && pool.size() < 256) pool.push_back(std::move(input));
    if ((i + 1) % 10000 == 0) std::fprintf(stderr, "%llu inputs\n", static_cast<unsigned long long>(i + 1));
  }
  std::fprintf(stderr, "done: %llu inputs, seed %llu\n", static_cast<unsigned long long>(iterations),
               static_cast<unsigned long long>(seed));
  return 0;
}

}  // namespace ostrel::fuzz
