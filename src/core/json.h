// Two JSON types, chosen on purpose: generic objects (instance.json, settings.json,
// request bodies) keep their keys in byte order; fixed-shape records keep the
// order in which they are built.
#pragma once
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/result.h"

namespace ostrel {

using Json = nlohmann::json;              // keys in byte order
using OrderedJson = nlohmann::ordered_json;  // keys in insertion order

// Compact text; invalid UTF-8 inside strings becomes U+FFFD instead of throwing.
std::string dump_compact(const Json& j);
std::string dump_compact(const OrderedJson& j);
// Two-space indentation, for the few files that are written pretty.
std::string dump_pretty(const Json& j);
std::string dump_pretty(const OrderedJson& j);

// Parses text; the error is the reader's description, or the depth past
// kMaxOutsideJsonDepth (no tree that deep is built: copies and walks recurse).
// Text after the document, a NUL byte included, is an error.
Result<Json> parse_json(std::string_view text);
// For text the reader has accepted as a document: an error when text follows
// it unread (from a NUL byte on), in the reader's words and place.
Status nothing_after_document(std::string_view text);

// Feeds a JSON file to `events` in chunks, holding neither its text nor a tree
// of it: for outside documents too large to keep twice in memory. True when
// the file reads whole as one document parse_json would accept, within the
// size read_file allows. On false the events given so far are to be dropped
// and the cause is not kept: the file does not read, and read_json_file words
// why.
bool read_json_events(const std::filesystem::path& path, Json::json_sax_t& events);

// Outside documents nest no deeper than this; walks over them may rely on it.
inline constexpr size_t kMaxOutsideJsonDepth = 512;
// True when arrays and objects nest deeper than `limit` levels (a scalar is
// level 0, `[]` level 1). Walks without recursion.
bool json_deeper_than(const Json& j, size_t limit);
// The cause for a document past that depth: "вложенность глубже 512 уровней".
std::string too_deep_text(size_t limit);

// Lenient reading of outside documents: a missing key or another type is absent.
const Json* json_at(const Json& j, std::string_view pointer);
std::string json_string_at(const Json& j, std::string_view pointer, std::string fallback = {});

// An optional field of a record's JSON form: the value, or null.
template <class J = OrderedJson, class T>
J or_null(const std::optional<T>& v) {
  return v ? J(*v) : J(nullptr);
}

// One kind of record in a strictly read document: the keys that lead to it from
// the top ("[]" for any element of an array) and its known keys, which may
// appear only once in it.
struct KeyContext {
  std::vector<std::string> at;
  std::vector<std::string> keys;
};

// A document read strictly into fixed records (a pack's manifest or index): a
// known key given twice, text after the document, a missing field or a value of
// the wrong type refuses it. Errors are worded like the records' reader
// ("missing field `name`", "invalid type: integer `1`, expected a string") and
// end with " at line {} column {}" of the place they were found.
class StrictJson {
 public:
  static Result<StrictJson> parse(std::string_view text, const std::vector<KeyContext>& watched);

  const Json& root() const { return *root_; }

  Error invalid_type(const Json& value, std::string_view expected) const;
  Error missing_field(const Json& object, std::string_view key) const;

  // A required string.
  Result<std::string> text(const Json& object, const char* key) const;
  // A string that may be absent or null.
  Result<std::optional<std::string>> optional_text(const Json& object, const char* key) const;
  Result<bool> optional_bool(const Json& object, const char* key, bool fallback) const;
  // A whole number from 0 to `max`, named `type` ("u64", "u32") in errors.
  Result<uint64_t> unsigned_number(const Json& value, uint64_t max, std::string_view type) const;
  Result<uint64_t> required_unsigned(const Json& object, const char* key, uint64_t max, std::string_view type) const;
  // An array that may be absent.
  Result<const Json*> optional_array(const Json& object, const char* key) const;
  // An object of strings.
  Result<std::map<std::string, std::string>> string_map(const Json& value) const;

  struct Place {
    size_t line = 1, column = 0;
  };
  struct Span {
    Place start, end;
  };

 private:
  Error at(std::string message, Place p) const;
  Place end_of(const Json& v) const;

  std::unique_ptr<Json> root_;  // on the heap: the places are keyed by address
  std::unordered_map<const Json*, Span> places_;
};

}  // namespace ostrel
