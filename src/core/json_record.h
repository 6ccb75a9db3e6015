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

// A list of records, each written by `record` (one record's table).
template <class Items, class Record>
OrderedJson json_list(const Items& items, Record&& record) {
  OrderedJson out = OrderedJson::array();
  for (const auto& item : items) out.push_back(record(item));
  return out;
}

}  // namespace ostrel
