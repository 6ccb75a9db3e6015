#include "servers/nbt.h"

#include <cstring>

#include "core/text.h"

namespace ostrel::servers {

const NbtTag* NbtTag::find(std::string_view key) const {
  if (type != NbtType::Compound) return nullptr;
  for (size_t i = keys.size(); i-- > 0;)
    if (keys[i] == key) return &items[i];
  return nullptr;
}

const std::string* NbtTag::string_at(std::string_view key) const {
  const NbtTag* t = find(key);
  return t && t->type == NbtType::String ? &t->text : nullptr;
}

namespace {

// Java writes strings in its modified UTF-8: NUL as C0 80 and characters beyond
// the BMP as two encoded surrogates. Both are folded back into plain UTF-8;
// anything else that is not UTF-8 becomes U+FFFD.
std::string from_modified_utf8(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  auto surrogate_at = [&](size_t i, unsigned lo, unsigned hi) -> unsigned {
    if (i + 3 > s.size()) return 0;
    auto b0 = static_cast<unsigned char>(s[i]), b1 = static_cast<unsigned char>(s[i + 1]),
         b2 = static_cast<unsigned char>(s[i + 2]);
    if (b0 != 0xED || (b1 & 0xC0) != 0x80 || (b2 & 0xC0) != 0x80) return 0;
    unsigned cp = ((b0 & 0x0F) << 12) | ((b1 & 0x3F) << 6) | (b2 & 0x3F);
    return cp >= lo && cp <= hi ? cp : 0;
  };
  size_t i = 0;
  while (i < s.size()) {
    auto b = static_cast<unsigned char>(s[i]);
    if (b == 0xC0 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x80) {
      out.push_back('\0');
      i += 2;
      continue;
    }
    if (unsigned hi = surrogate_at(i, 0xD800, 0xDBFF)) {
      if (unsigned lo = surrogate_at(i + 3, 0xDC00, 0xDFFF)) {
        char32_t cp = 0x10000 + ((hi - 0xD800) << 10) + (lo - 0xDC00);
        out += utf8_encode(std::u32string_view(&cp, 1));
        i += 6;
        continue;
      }
    }
    size_t j = i + 1;
    while (j < s.size() && (static_cast<unsigned char>(s[j]) & 0xC0) == 0x80 && j - i < 4) ++j;
    out += utf8_lossy(s.substr(i, j - i));
    i = j;
  }
  return out;
}

class Reader {
 public:
  explicit Reader(std::string_view b) : b_(b) {}
  size_t left() const { return b_.size() - pos_; }

  Result<uint64_t> uint(size_t n) {
    if (left() < n) return fail("NBT: unexpected end of data");
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i) v = (v << 8) | static_cast<unsigned char>(b_[pos_ + i]);
    pos_ += n;
    return v;
  }
  Result<std::string_view> bytes(uint64_t n) {
    if (left() < n) return fail("NBT: length runs past the end of data");
    auto v = b_.substr(pos_, n);
    pos_ += n;
    return v;
  }
  Result<std::string> string() {
    OSTREL_TRY(uint64_t len, uint(2));
    OSTREL_TRY(std::string_view raw, bytes(len));
    return from_modified_utf8(raw);
  }

  Status payload(NbtType type, NbtTag& out, int depth) {
    out.type = type;
    switch (type) {
      case NbtType::Byte: { OSTREL_TRY(uint64_t v, uint(1)); out.integer = static_cast<int8_t>(v); return {}; }
      case NbtType::Short: { OSTREL_TRY(uint64_t v, uint(2)); out.integer = static_cast<int16_t>(v); return {}; }
      case NbtType::Int: { OSTREL_TRY(uint64_t v, uint(4)); out.integer = static_cast<int32_t>(v); return {}; }
      case NbtType::Long: { OSTREL_TRY(uint64_t v, uint(8)); out.integer = static_cast<int64_t>(v); return {}; }
      case NbtType::Float: {
        OSTREL_TRY(uint64_t v, uint(4));
        auto bits = static_cast<uint32_t>(v);
        float f;
        std::memcpy(&f, &bits, 4);
        out.real = f;
        return {};
      }
      case NbtType::Double: {
        OSTREL_TRY(uint64_t v, uint(8));
        std::memcpy(&out.real, &v, 8);
        return {};
      }
      case NbtType::ByteArray: return array(out, 1);
      case NbtType::IntArray: return array(out, 4);
      case NbtType::LongArray: return array(out, 8);
      case NbtType::String: { OSTREL_TRY(out.text, string()); return {}; }
      case NbtType::List: return list(out, depth);
      case NbtType::Compound: return compound(out, depth);
      case NbtType::End: break;
    }
    return fail("NBT: unknown tag type");
  }

 private:
  static Result<NbtType> type_of(uint64_t id) {
    if (id > static_cast<uint64_t>(NbtType::LongArray)) return fail("NBT: unknown tag type " + std::to_string(id));
    return static_cast<NbtType>(id);
  }
  Result<int64_t> count() {
    OSTREL_TRY(uint64_t v, uint(4));
    auto n = static_cast<int32_t>(v);
    if (n < 0) return fail("NBT: negative length");
    return static_cast<int64_t>(n);
  }
  Status array(NbtTag& out, uint64_t width) {
    OSTREL_TRY(int64_t n, count());
    OSTREL_TRY(std::string_view raw, bytes(static_cast<uint64_t>(n) * width));
    out.text.assign(raw);
    return {};
  }
  // The fewest payload bytes one element of the type takes, so a count can be
  // checked against what is left before elements are made.
  static uint64_t min_size(NbtType t) {
    switch (t) {
      case NbtType::End: return 0;
      case NbtType::Byte: return 1;
      case NbtType::Short: case NbtType::String: return 2;
      case NbtType::Int: case NbtType::Float: return 4;
      case NbtType::ByteArray: case NbtType::IntArray: case NbtType::LongArray: return 4;
      case NbtType::Long: case NbtType::Double: return 8;
      case NbtType::List: return 5;
      case NbtType::Compound: return 1;
    }
    return 1;
  }
  Status list(NbtTag& out, int depth) {
    if (depth >= kNbtMaxDepth) return fail("NBT: nested too deeply");
    OSTREL_TRY(uint64_t id, uint(1));
    OSTREL_TRY(out.element, type_of(id));
    OSTREL_TRY(int64_t n, count());
    // An empty list may name any element type, End included.
    if (out.element == NbtType::End) {
      if (n != 0) return fail("NBT: list of end tags");
      return {};
    }
    if (static_cast<uint64_t>(n) * min_size(out.element) > left()) return fail("NBT: length runs past the end of data");
    out.items.resize(static_cast<size_t>(n));
    for (auto& item : out.items) OSTREL_CHECK(payload(out.element, item, depth + 1));
    return {};
  }
  Status compound(NbtTag& out, int depth) {
    if (depth >= kNbtMaxDepth) return fail("NBT: nested too deeply");
    for (;;) {
      OSTREL_TRY(uint64_t id, uint(1));
      OSTREL_TRY(NbtType t, type_of(id));
      if (t == NbtType::End) return {};
      OSTREL_TRY(std::string key, string());
      NbtTag value;
      OSTREL_CHECK(payload(t, value, depth + 1));
      out.keys.push_back(std::move(key));
      out.items.push_back(std::move(value));
    }
  }

  std::string_view b_;
  size_t pos_ = 0;
};

}  // namespace

Result<NbtRoot> read_nbt(std::string_view bytes) {
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0x1F && static_cast<unsigned char>(bytes[1]) == 0x8B)
    return fail("NBT: compressed data is not read");
  Reader r(bytes);
  auto id = r.uint(1);
  if (!id) return std::move(id).take_error();
  if (*id == 0 || *id > static_cast<uint64_t>(NbtType::LongArray)) return fail("NBT: bad root tag");
  NbtRoot root;
  OSTREL_TRY(root.name, r.string());
  OSTREL_CHECK(r.payload(static_cast<NbtType>(*id), root.tag, 0));
  // Like the game, stop after the root tag: trailing bytes are not looked at.
  return root;
}

}  // namespace ostrel::servers
