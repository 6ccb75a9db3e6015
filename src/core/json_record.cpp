/*
 * Builds the ordered object field by field; a repeated key keeps its first place and takes the
 * later value.
 */
#include "core/json_record.h"

#include <string>

namespace ostrel {

OrderedJson json_record(std::initializer_list<JsonField> fields) {
  OrderedJson out = OrderedJson::object();
  for (const auto& [key, value] : fields) out[std::string(key)] = value;
  return out;
}

}  // namespace ostrel
