// The embedded file table's lookup: hash and displace over seeded FNV-1a. The
// build tool chooses one seed per bucket so that every key lands in a slot of
// its own; at run time a lookup is two hashes and one key comparison.
// Header-only: the build tool includes it too.
#pragma once
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace ostrel::shell {

inline uint64_t fnv1a(uint64_t seed, std::string_view key) {
  uint64_t h = 0xcbf29ce484222325ull ^ (seed * 0x9e3779b97f4a7c15ull);
  for (unsigned char c : key) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  return h;
}

// Bucket count for n keys: about four keys a bucket.
inline size_t perfect_hash_buckets(size_t n) { return n == 0 ? 1 : (n + 3) / 4; }

inline size_t perfect_hash_slot(std::string_view key, const uint32_t* seeds, size_t buckets, size_t slots) {
  if (slots == 0) return 0;
  uint32_t seed = seeds[fnv1a(0, key) % buckets];
  return static_cast<size_t>(fnv1a(seed, key) % slots);
}

struct PerfectHash {
  std::vector<uint32_t> seeds;  // one a bucket
  std::vector<size_t> slot_of;  // the slot of each key, in the keys' order
};

// Nothing when the keys repeat (no seed can part equal keys).
inline std::optional<PerfectHash> build_perfect_hash(const std::vector<std::string_view>& keys) {
  const size_t n = keys.size(), nb = perfect_hash_buckets(n);
  std::vector<std::vector<size_t>> buckets(nb);
  for (size_t i = 0; i < n; ++i) buckets[fnv1a(0, keys[i]) % nb].push_back(i);
  std::vector<size_t> order(nb);
  for (size_t b = 0; b < nb; ++b) order[b] = b;
  // Fullest buckets first, while most slots are free.
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return buckets[a].size() > buckets[b].size(); });
  PerfectHash ph;
  ph.seeds.assign(nb, 0);
  ph.slot_of.assign(n, 0);
  std::vector<bool> taken(n, false);
  std::vector<size_t> trial;
  for (size_t b : order) {
    const auto& members = buckets[b];
    if (members.empty()) continue;
    bool placed = false;
    for (uint32_t seed = 1; seed < 10'000'000 && !placed; ++seed) {
      trial.clear();
      bool ok = true;
      for (size_t i : members) {
        size_t s = static_cast<size_t>(fnv1a(seed, keys[i]) % n);
        if (taken[s] || std::find(trial.begin(), trial.end(), s) != trial.end()) {
          ok = false;
          break;
        }
        trial.push_back(s);
      }
      if (!ok) continue;
      ph.seeds[b] = seed;
      for (size_t k = 0; k < members.size(); ++k) {
        taken[trial[k]] = true;
        ph.slot_of[members[k]] = trial[k];
      }
      placed = true;
    }
    if (!placed) return std::nullopt;
  }
  return ph;
}

}  // namespace ostrel::shell
