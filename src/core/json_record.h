// A record's JSON form written as a table of its fields.
#pragma once
#include <initializer_list>
#include <string_view>
#include <utility>

#include "core/json.h"

namespace ostrel {

// Each field a key and a value, in the order the object keeps them.
using JsonField = std::pair<std::string_view, OrderedJson>;
OrderedJson json_record(std::initializer_list<JsonField> fields);

}  // namespace ostrel
