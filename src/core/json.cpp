#include "core/json.h"

#include <utility>

#include "core/text.h"
#include <vector>

namespace ostrel {

std::string dump_compact(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }
std::string dump_compact(const OrderedJson& j) {
  return j.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
}
std::string dump_pretty(const Json& j) { return j.dump(2, ' ', false, Json::error_handler_t::replace); }
std::string dump_pretty(const OrderedJson& j) {
  return j.dump(2, ' ', false, OrderedJson::error_handler_t::replace);
}

Result<Json> parse_json(std::string_view text) {
  try {
    return Json::parse(text);
  } catch (const Json::exception& e) {
    // The reader quotes what it last read, which can be the whole document.
    return fail(clipped(e.what(), kQuotedAnswerBytes));
  }
}

bool json_deeper_than(const Json& j, size_t limit) {
  std::vector<std::pair<const Json*, size_t>> todo{{&j, 0}};
  while (!todo.empty()) {
    auto [v, depth] = todo.back();
    todo.pop_back();
    if (!v->is_structured()) continue;
    if (depth + 1 > limit) return true;
    for (const auto& child : *v) todo.emplace_back(&child, depth + 1);
  }
  return false;
}

const Json* json_at(const Json& j, std::string_view pointer) {
  const Json* cur = &j;
  if (pointer.empty()) return cur;
  if (pointer.front() != '/') return nullptr;
  size_t i = 1;
  while (true) {
    size_t next = pointer.find('/', i);
    std::string token(pointer.substr(i, next == std::string_view::npos ? std::string_view::npos : next - i));
    // RFC 6901 escapes.
    for (size_t p; (p = token.find("~1")) != std::string::npos;) token.replace(p, 2, "/");
    for (size_t p; (p = token.find("~0")) != std::string::npos;) token.replace(p, 2, "~");
    if (cur->is_object()) {
      auto it = cur->find(token);
      if (it == cur->end()) return nullptr;
      cur = &*it;
    } else if (cur->is_array()) {
      if (token.empty() || token.find_first_not_of("0123456789") != std::string::npos) return nullptr;
      size_t idx = std::stoul(token);
      if (idx >= cur->size()) return nullptr;
      cur = &(*cur)[idx];
    } else {
      return nullptr;
    }
    if (next == std::string_view::npos) return cur;
    i = next + 1;
  }
}

std::string json_string_at(const Json& j, std::string_view pointer, std::string fallback) {
  const Json* v = json_at(j, pointer);
  return v && v->is_string() ? v->get<std::string>() : fallback;
}

}  // namespace ostrel
