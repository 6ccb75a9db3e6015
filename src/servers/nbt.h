// A reader of uncompressed binary NBT (big-endian, one named root tag), the
// format the game saves its server list in. Input comes from disk and may be
// hostile: the walk keeps its own stack (no recursion), nesting is limited,
// every length is checked against the bytes left before anything is
// allocated, and the tags kept are counted against a budget, so a small file
// cannot ask for much memory.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace ostrel::servers {

enum class NbtType : uint8_t {
  End = 0, Byte, Short, Int, Long, Float, Double, ByteArray, String, List, Compound, IntArray, LongArray,
};

inline constexpr int kNbtMaxDepth = 512;
inline constexpr size_t kNbtMaxTags = 1u << 18;

// How much of a document is kept. Tags deeper than keep_depth (the root is at
// 0) are checked and passed over: they keep their type but no content.
struct NbtLimits {
  int keep_depth = kNbtMaxDepth;
  size_t max_tags = kNbtMaxTags;  // kept tags, a list of numbers counting as one
};

struct NbtTag {
  NbtType type = NbtType::End;
  int64_t integer = 0;           // Byte, Short, Int, Long
  double real = 0;               // Float, Double
  // String (as UTF-8); the raw big-endian payload of the arrays and of lists of
  // numbers (Byte to Double), which keep no items.
  std::string text;
  NbtType element = NbtType::End;  // List
  std::vector<NbtTag> items;     // List elements; Compound values
  std::vector<std::string> keys; // Compound keys, beside their values

  // The value under `key` of a compound (the last one when a key repeats).
  const NbtTag* find(std::string_view key) const;
  // The text under `key` when that value is a String tag.
  const std::string* string_at(std::string_view key) const;
};

struct NbtRoot {
  std::string name;
  NbtTag tag;
};

// The root tag at the start of the input; gzip input is refused.
Result<NbtRoot> read_nbt(std::string_view bytes, const NbtLimits& limits = {});

}  // namespace ostrel::servers
