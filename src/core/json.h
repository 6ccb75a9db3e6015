// Two JSON types, chosen on purpose: generic objects (instance.json, settings.json,
// request bodies) keep their keys in byte order; fixed-shape records keep the
// order in which they are built.
#pragma once
#include <nlohmann/json.hpp>
#include <string>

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

// Parses text; the error is the reader's description.
Result<Json> parse_json(std::string_view text);

// Outside documents nest no deeper than this; walks over them may rely on it.
inline constexpr size_t kMaxOutsideJsonDepth = 512;
// True when arrays and objects nest deeper than `limit` levels (a scalar is
// level 0, `[]` level 1). Walks without recursion.
bool json_deeper_than(const Json& j, size_t limit);

// Lenient reading of outside documents: a missing key or another type is absent.
const Json* json_at(const Json& j, std::string_view pointer);
std::string json_string_at(const Json& j, std::string_view pointer, std::string fallback = {});

}  // namespace ostrel
