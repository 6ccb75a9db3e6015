/*
 * Turns a byte buffer into a tree of tags and looks values up in it by key. read_nbt takes the
 * root's id and name from a Reader, whose document loop then works on the top frame of a stack.
 * begin consumes a scalar, string or array on the spot and pushes a frame for a container, so the
 * loop goes down before it goes sideways. All reads move one shared position, in file order, and a
 * null output tag means the same bytes are checked and consumed without being stored.
 */
#include "servers/nbt.h"

#include <cstring>

#include "core/text.h"

namespace ostrel::servers {

// Searches from the back so that a repeated key yields its last value. The result points into
// items, so it is good only while this tag lives and its items are not changed.
const NbtTag* NbtTag::find(std::string_view key) const {
  if (type != NbtType::Compound) return nullptr;
  for (size_t i = keys.size(); i-- > 0;)
    if (keys[i] == key) return &items[i];
  return nullptr;
}

// A missing key and a value of another type both give nullptr; an empty string gives a valid
// pointer.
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
  // Decodes a three-byte sequence at i if it is a surrogate within [lo, hi]. 0 can mean "no match"
  // because both ranges asked for start far above it. The length test also covers the second call,
  // made at i + 3, which may lie past the end.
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
        // Each half carries ten bits. ED A0 BD ED B8 80 gives D83D and DE00, so 0x10000 + (0x3D <<
        // 10) + 0x200 = 0x1F600, written out as one four-byte character.
        char32_t cp = 0x10000 + ((hi - 0xD800) << 10) + (lo - 0xDC00);
        out += utf8_encode(std::u32string_view(&cp, 1));
        i += 6;
        continue;
      }
    }
    // Takes the lead byte and up to three continuation bytes as one piece, so an ordinary
    // character reaches utf8_lossy whole. A surrogate without its partner also ends up here. At
    // least one byte is consumed, which keeps the loop moving on bad input.
    size_t j = i + 1;
    while (j < s.size() && (static_cast<unsigned char>(s[j]) & 0xC0) == 0x80 && j - i < 4) ++j;
    out += utf8_lossy(s.substr(i, j - i));
    i = j;
  }
  return out;
}

// Every id read inside the document must pass here before it becomes an NbtType; begin relies on
// the value being a listed one.
Result<NbtType> type_of(uint64_t id) {
  if (id > static_cast<uint64_t>(NbtType::LongArray)) return fail("NBT: unknown tag type " + std::to_string(id));
  return static_cast<NbtType>(id);
}

// The payload width of a number tag; 0 for the others.
uint64_t number_width(NbtType t) {
  switch (t) {
    case NbtType::Byte: return 1;
    case NbtType::Short: return 2;
    case NbtType::Int: case NbtType::Float: return 4;
    case NbtType::Long: case NbtType::Double: return 8;
    default: return 0;
  }
}

// The fewest payload bytes one element of the type takes, so a count can be
// checked against what is left before elements are made.
uint64_t min_size(NbtType t) {
  if (uint64_t w = number_width(t)) return w;
  switch (t) {
    // A string has at least its two-byte length, an array its four-byte count, and a list an
    // element id plus a count. A compound needs one byte, its End tag.
    case NbtType::String: return 2;
    case NbtType::ByteArray: case NbtType::IntArray: case NbtType::LongArray: return 4;
    case NbtType::List: return 5;
    default: return 1;
  }
}

class Reader {
 public:
  Reader(std::string_view b, const NbtLimits& limits) : b_(b), limits_(limits) {}

  // Big-endian: bytes 01 02 give 258. n must not exceed 8, or the first bytes would be shifted out
  // of v. On failure the position stays put.
  Result<uint64_t> uint(size_t n) {
    if (left() < n) return fail("NBT: unexpected end of data");
    uint64_t v = 0;
    for (size_t i = 0; i < n; ++i) v = (v << 8) | static_cast<unsigned char>(b_[pos_ + i]);
    pos_ += n;
    return v;
  }
  // The length counts encoded bytes, not characters. With keep off the bytes are still consumed,
  // since the next tag starts right after them; only the conversion is skipped.
  Result<std::string> string(bool keep = true) {
    OSTREL_TRY(uint64_t len, uint(2));
    OSTREL_TRY(std::string_view raw, bytes(len));
    return keep ? from_modified_utf8(raw) : std::string();
  }

  // Reads one tag's payload into `out` (nullptr: passed over), lists and
  // compounds through the explicit stack.
  Status document(NbtType type, NbtTag* out) {
    // A scalar root is finished by this call and leaves the stack empty, so the loop never runs.
    OSTREL_CHECK(begin(type, out, 0));
    while (!stack_.empty()) {
      Frame& f = stack_.back();
      const int depth = f.depth + 1;
      const bool keep = f.tag && depth <= limits_.keep_depth;
      if (f.compound) {
        OSTREL_TRY(uint64_t id, uint(1));
        OSTREL_TRY(NbtType t, type_of(id));
        // End has no name or payload: its single id byte closes the compound, so it must be tested
        // before a key is read.
        if (t == NbtType::End) {
          stack_.pop_back();
          continue;
        }
        OSTREL_TRY(std::string key, string(keep));
        NbtTag* child = nullptr;
        if (keep) {
          // The budget is charged before the key and value are added. Both vectors grow together,
          // which keeps keys[i] beside items[i].
          OSTREL_CHECK(count_tags(1));
          f.tag->keys.push_back(std::move(key));
          // Growing items may move earlier siblings, but those are fully read and no frame points
          // at them any more.
          child = &f.tag->items.emplace_back();
        }
        // The new frame may move the stack; f is not used after this.
        OSTREL_CHECK(begin(t, child, depth));
        continue;
      }
      if (f.remaining == 0) {
        stack_.pop_back();
        continue;
      }
      // Must come before begin, which may push a frame and leave f dangling.
      --f.remaining;
      // Items were reserved up front: the pointer stays valid while the child is read.
      NbtTag* child = keep ? &f.tag->items.emplace_back() : nullptr;
      OSTREL_CHECK(begin(f.element, child, depth));
    }
    return {};
  }

 private:
  struct Frame {
    NbtTag* tag;  // nullptr while passing over
    bool compound;
    NbtType element;
    // List elements not yet started; compounds end at their End tag and leave it at 0.
    int64_t remaining;
    int depth;
  };

  // Cannot wrap: pos_ moves only after a check against this value, so it never passes the end.
  size_t left() const { return b_.size() - pos_; }

  Result<std::string_view> bytes(uint64_t n) {
    if (left() < n) return fail("NBT: length runs past the end of data");
    auto v = b_.substr(pos_, n);
    pos_ += n;
    return v;
  }
  // tags_ never exceeds max_tags, so the subtraction cannot wrap, whereas adding n first could.
  Status count_tags(uint64_t n) {
    if (n > limits_.max_tags - tags_) return fail("NBT: more than " + std::to_string(limits_.max_tags) + " tags");
    tags_ += n;
    return {};
  }
  Result<int64_t> count() {
    OSTREL_TRY(uint64_t v, uint(4));
    // The count is a signed 32-bit number: FF FF FF FF becomes -1 and is refused.
    auto n = static_cast<int32_t>(v);
    if (n < 0) return fail("NBT: negative length");
    return static_cast<int64_t>(n);
  }
  Status raw(NbtTag* out, uint64_t n, uint64_t width) {
    // Dividing what is left avoids an overflow in n * width. width must not be 0.
    if (n > left() / width) return fail("NBT: length runs past the end of data");
    OSTREL_TRY(std::string_view data, bytes(n * width));
    if (out) out->text.assign(data);
    return {};
  }

  // A scalar is read at once; a list or compound gets a frame.
  Status begin(NbtType type, NbtTag* out, int depth) {
    if (out) out->type = type;
    if (uint64_t w = number_width(type)) {
      OSTREL_TRY(uint64_t v, uint(w));
      if (!out) return {};
      switch (type) {
        // The cast to the narrow signed type extends the sign: a Byte of 0xFF is stored as -1, not
        // 255.
        case NbtType::Byte: out->integer = static_cast<int8_t>(v); break;
        case NbtType::Short: out->integer = static_cast<int16_t>(v); break;
        case NbtType::Int: out->integer = static_cast<int32_t>(v); break;
        case NbtType::Long: out->integer = static_cast<int64_t>(v); break;
        case NbtType::Float: {
          auto bits = static_cast<uint32_t>(v);
          float f;
          std::memcpy(&f, &bits, 4);
          out->real = f;
          break;
        }
        default: std::memcpy(&out->real, &v, 8); break;
      }
      return {};
    }
    switch (type) {
      case NbtType::ByteArray: case NbtType::IntArray: case NbtType::LongArray: {
        OSTREL_TRY(int64_t n, count());
        return raw(out, static_cast<uint64_t>(n), type == NbtType::ByteArray ? 1 : type == NbtType::IntArray ? 4 : 8);
      }
      case NbtType::String: {
        OSTREL_TRY(std::string text, string(out != nullptr));
        if (out) out->text = std::move(text);
        return {};
      }
      case NbtType::List: {
        // Containers at depths 0 to 511 are accepted and one at 512 is refused, whether or not it
        // is being kept.
        if (depth >= kNbtMaxDepth) return fail("NBT: nested too deeply");
        OSTREL_TRY(uint64_t id, uint(1));
        OSTREL_TRY(NbtType element, type_of(id));
        OSTREL_TRY(int64_t n, count());
        if (out) out->element = element;
        // An empty list may name any element type, End included.
        if (element == NbtType::End) {
          if (n != 0) return fail("NBT: list of end tags");
          return {};
        }
        if (static_cast<uint64_t>(n) > left() / min_size(element))
          return fail("NBT: length runs past the end of data");
        // Lists of numbers are taken as one block with no frame, so a long one costs a single tag
        // of the budget.
        if (uint64_t w = number_width(element)) return raw(out, static_cast<uint64_t>(n), w);
        // Items sit one level below their list. A list exactly at keep_depth records its type and
        // element type, but its items are walked with a null tag.
        const bool keep_items = out && depth + 1 <= limits_.keep_depth;
        if (keep_items) {
          // The whole list is charged before the reserve, so a count over the budget allocates
          // nothing. The loop therefore does not charge list items again.
          OSTREL_CHECK(count_tags(static_cast<uint64_t>(n)));
          out->items.reserve(static_cast<size_t>(n));
        }
        stack_.push_back({keep_items ? out : nullptr, false, element, n, depth});
        return {};
      }
      case NbtType::Compound:
        if (depth >= kNbtMaxDepth) return fail("NBT: nested too deeply");
        stack_.push_back({out, true, NbtType::End, 0, depth});
        return {};
      default: break;
    }
    // End does not get this far: read_nbt refuses it as a root, document closes the compound on
    // it, and the List case returns early.
    return fail("NBT: unknown tag type");
  }

  std::string_view b_;
  NbtLimits limits_;
  size_t pos_ = 0;
  size_t tags_ = 0;
  std::vector<Frame> stack_;
};

}  // namespace

Result<NbtRoot> read_nbt(std::string_view bytes, const NbtLimits& limits) {
  // 1F 8B opens a gzip stream. 0x1F would fail below as a root id anyway; testing it first gives a
  // message that names the cause.
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0x1F && static_cast<unsigned char>(bytes[1]) == 0x8B)
    return fail("NBT: compressed data is not read");
  Reader r(bytes, limits);
  auto id = r.uint(1);
  if (!id) return std::move(id).take_error();
  if (*id == 0 || *id > static_cast<uint64_t>(NbtType::LongArray)) return fail("NBT: bad root tag");
  NbtRoot root;
  OSTREL_TRY(root.name, r.string());
  OSTREL_CHECK(r.document(static_cast<NbtType>(*id), &root.tag));
  // Like the game, stop after the root tag: trailing bytes are not looked at.
  return root;
}

}  // namespace ostrel::servers
