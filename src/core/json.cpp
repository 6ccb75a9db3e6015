#include "core/json.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <optional>
#include <utility>
#include <vector>

#include "core/dispatch.h"
#include "core/fs_util.h"
#include "core/text.h"
#include "platform/files.h"

namespace ostrel {

std::string dump_compact(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }
std::string dump_compact(const OrderedJson& j) {
  return j.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
}
std::string dump_pretty(const Json& j) { return j.dump(2, ' ', false, Json::error_handler_t::replace); }
std::string dump_pretty(const OrderedJson& j) {
  return j.dump(2, ' ', false, OrderedJson::error_handler_t::replace);
}

namespace {

// The byte at which arrays and objects first nest deeper than `limit`, read
// from the text before the reader builds (and later copies or frees) a tree
// that deep.
std::optional<size_t> text_deeper_than(std::string_view text, size_t limit) {
  size_t depth = 0;
  bool in_string = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return i;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return std::nullopt;
}

// Line and column (from 1, in bytes) of a byte of the text.
std::pair<size_t, size_t> place_of(std::string_view text, size_t at) {
  size_t line = 1, column = 1;
  for (size_t i = 0; i < at && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return {line, column};
}

// In the strict reader's words, with the place.
Error too_deep_at(std::string_view text, size_t at) {
  auto [line, column] = place_of(text, at);
  return fail("recursion limit exceeded at line " + std::to_string(line) + " column " + std::to_string(column));
}

}  // namespace

Status nothing_after_document(std::string_view text) {
  // The reader's lexer takes a NUL byte outside a string for the end of its
  // input (one inside a string it refuses), so a document it accepted ends
  // before the first NUL, and whatever follows was never read.
  const size_t nul = text.find('\0');
  if (nul == std::string_view::npos) return {};
  auto [line, column] = place_of(text, nul);
  return fail("[json.exception.parse_error.101] parse error at line " + std::to_string(line) + ", column " +
              std::to_string(column) +
              ": syntax error while parsing value - unexpected '<U+0000>'; expected end of input");
}

std::string too_deep_text(size_t limit) {
  return "вложенность глубже " + counted_ru(limit, "уровня", "уровней", "уровней");
}

Result<Json> parse_json(std::string_view text) {
  if (text_deeper_than(text, kMaxOutsideJsonDepth))
    return fail(too_deep_text(kMaxOutsideJsonDepth));
  Json doc;
  try {
    doc = Json::parse(text);
  } catch (const Json::exception& e) {
    // The reader quotes what it last read, which can be the whole document.
    return fail(clipped(e.what(), kQuotedAnswerBytes));
  }
  OSTREL_CHECK(nothing_after_document(text));
  return doc;
}

namespace {

// A file's bytes a chunk at a time, under read_file's rules: a regular file,
// no more than kMaxReadBytes.
class FileBytes {
 public:
  explicit FileBytes(const std::filesystem::path& path) : in_(path) {
    whole_ = !in_.error() && in_.size() <= kMaxReadBytes;
    fill();
  }
  bool at_end() const { return at_ == size_; }
  char byte() const { return chunk_[at_]; }
  void next() {
    if (++at_ == size_) fill();
  }
  // Every chunk so far read without an error or too many bytes.
  bool whole() const { return whole_; }
  bool nul_read() const { return nul_read_; }

 private:
  void fill() {
    at_ = size_ = 0;
    if (!whole_) return;
    const long n = in_.read(chunk_.data(), chunk_.size());
    // The file may grow while it is read.
    if (n < 0 || total_ + static_cast<uint64_t>(n) > kMaxReadBytes) {
      whole_ = false;
      return;
    }
    size_ = static_cast<size_t>(n);
    total_ += size_;
    if (std::memchr(chunk_.data(), '\0', size_)) nul_read_ = true;
  }

  platform::FileReader in_;
  std::vector<char> chunk_ = std::vector<char>(65536);
  size_t at_ = 0, size_ = 0;
  uint64_t total_ = 0;
  bool whole_ = false;
  bool nul_read_ = false;
};

// The reader's input: a default one stands for the end.
class FileByteIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = char;
  FileByteIterator() = default;
  explicit FileByteIterator(FileBytes& bytes) : bytes_(&bytes) {}
  char operator*() const { return bytes_->byte(); }
  FileByteIterator& operator++() {
    bytes_->next();
    return *this;
  }
  bool operator==(const FileByteIterator& other) const { return at_end() == other.at_end(); }

 private:
  bool at_end() const { return !bytes_ || bytes_->at_end(); }
  FileBytes* bytes_ = nullptr;
};

// Passes the events on while arrays and objects nest no deeper than the cap
// for outside documents, as parse_json's check of the text does.
class WithinDepth final : public Json::json_sax_t {
 public:
  explicit WithinDepth(Json::json_sax_t& events) : events_(events) {}
  bool null() override { return events_.null(); }
  bool boolean(bool v) override { return events_.boolean(v); }
  bool number_integer(number_integer_t v) override { return events_.number_integer(v); }
  bool number_unsigned(number_unsigned_t v) override { return events_.number_unsigned(v); }
  bool number_float(number_float_t v, const string_t& text) override { return events_.number_float(v, text); }
  bool string(string_t& v) override { return events_.string(v); }
  bool binary(binary_t& v) override { return events_.binary(v); }
  bool start_object(std::size_t n) override { return ++depth_ <= kMaxOutsideJsonDepth && events_.start_object(n); }
  bool key(string_t& k) override { return events_.key(k); }
  bool end_object() override {
    --depth_;
    return events_.end_object();
  }
  bool start_array(std::size_t n) override { return ++depth_ <= kMaxOutsideJsonDepth && events_.start_array(n); }
  bool end_array() override {
    --depth_;
    return events_.end_array();
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  Json::json_sax_t& events_;
  size_t depth_ = 0;
};

}  // namespace

bool read_json_events(const std::filesystem::path& path, Json::json_sax_t& events) {
  FileBytes bytes(path);
  WithinDepth within(events);
  const bool read = bytes.whole() && Json::sax_parse(FileByteIterator(bytes), FileByteIterator(), &within,
                                                     Json::input_format_t::json, /*strict=*/true);
  // The reader ends its input at a NUL byte outside a string (one inside it
  // refuses): a document it accepted from a file with one was followed by
  // text never read. The reader refuses invalid UTF-8 itself.
  return read && bytes.whole() && !bytes.nul_read();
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

namespace ostrel {

namespace {

// Walks a text that the JSON reader has already accepted, beside the tree it
// built, to note where each value stands and to find repeated known keys.
class PlaceScanner {
 public:
  using Place = StrictJson::Place;
  PlaceScanner(std::string_view text, const std::vector<KeyContext>& watched,
               std::unordered_map<const Json*, StrictJson::Span>& places)
      : t_(text), watched_(watched), places_(places) {
    // The reader skips a byte-order mark; so does the walk.
    if (t_.starts_with("\xEF\xBB\xBF")) {
      i_ = 3;
      here_.column = 3;
    }
  }

  // The first repeated known key: its message and the place of its closing quote.
  std::optional<std::pair<std::string, Place>> duplicate;

  void value(const Json* node) {
    blanks();
    Place start = next_place();
    char c = t_[i_];
    if (c == '{') object(node);
    else if (c == '[') array(node);
    else if (c == '"') string();
    else
      while (i_ < t_.size() && std::string_view(",]} \t\r\n").find(t_[i_]) == std::string_view::npos) step();
    if (node) places_[node] = {start, here_};
  }

 private:
  void object(const Json* node) {
    const KeyContext* ctx = context();
    std::vector<std::string> seen;
    step();
    blanks();
    if (t_[i_] == '}') return step();
    while (true) {
      blanks();
      size_t from = i_;
      string();
      std::string key = Json::parse(t_.substr(from, i_ - from)).get<std::string>();
      if (ctx && !duplicate && std::find(ctx->keys.begin(), ctx->keys.end(), key) != ctx->keys.end()) {
        if (std::find(seen.begin(), seen.end(), key) != seen.end())
          duplicate.emplace("duplicate field `" + key + "`", here_);
        else
          seen.push_back(key);
      }
      blanks();
      step();  // ':'
      const Json* child = nullptr;
      if (node && node->is_object())
        if (auto it = node->find(key); it != node->end()) child = &*it;
      path_.push_back(key);
      value(child);
      path_.pop_back();
      blanks();
      char c = t_[i_];
      step();
      if (c == '}') return;
    }
  }

  void array(const Json* node) {
    step();
    blanks();
    if (t_[i_] == ']') return step();
    path_.emplace_back("[]");
    for (size_t n = 0;; ++n) {
      value(node && node->is_array() && n < node->size() ? &(*node)[n] : nullptr);
      blanks();
      char c = t_[i_];
      step();
      if (c == ']') break;
    }
    path_.pop_back();
  }

  void string() {
    step();  // opening quote
    while (t_[i_] != '"') {
      if (t_[i_] == '\\') step();
      step();
    }
    step();
  }

  const KeyContext* context() const {
    for (const auto& c : watched_)
      if (c.at == path_) return &c;
    return nullptr;
  }

  void blanks() {
    while (i_ < t_.size() && (t_[i_] == ' ' || t_[i_] == '\t' || t_[i_] == '\r' || t_[i_] == '\n')) step();
  }
  // Columns count bytes from 1; a line feed starts the next line.
  void step() {
    if (t_[i_] == '\n') {
      ++here_.line;
      here_.column = 0;
    } else {
      ++here_.column;
    }
    ++i_;
  }
  Place next_place() const { return {here_.line, here_.column + 1}; }

  std::string_view t_;
  size_t i_ = 0;
  Place here_;  // of the last byte read
  std::vector<std::string> path_;
  const std::vector<KeyContext>& watched_;
  std::unordered_map<const Json*, StrictJson::Span>& places_;
};

}  // namespace

Result<StrictJson> StrictJson::parse(std::string_view text, const std::vector<KeyContext>& watched) {
  StrictJson doc;
  doc.root_ = std::make_unique<Json>();
  // The place scanner below recurses once per level.
  if (auto at = text_deeper_than(text, kMaxOutsideJsonDepth)) return too_deep_at(text, *at);
  try {
    *doc.root_ = Json::parse(text);
  } catch (const Json::exception& e) {
    return fail(e.what());
  }
  OSTREL_CHECK(nothing_after_document(text));
  PlaceScanner scan(text, watched, doc.places_);
  scan.value(doc.root_.get());
  if (scan.duplicate) return doc.at(scan.duplicate->first, scan.duplicate->second);
  return doc;
}

Error StrictJson::at(std::string message, Place p) const {
  return fail(std::move(message) + " at line " + std::to_string(p.line) + " column " + std::to_string(p.column));
}

StrictJson::Place StrictJson::end_of(const Json& v) const {
  auto it = places_.find(&v);
  return it == places_.end() ? Place{} : it->second.end;
}

Error StrictJson::invalid_type(const Json& value, std::string_view expected) const {
  return at("invalid type: " + unexpected_value_text(value) + ", expected " + std::string(expected), end_of(value));
}

Error StrictJson::missing_field(const Json& object, std::string_view key) const {
  return at("missing field `" + std::string(key) + "`", end_of(object));
}

Result<std::string> StrictJson::text(const Json& object, const char* key) const {
  auto it = object.find(key);
  if (it == object.end()) return missing_field(object, key);
  if (!it->is_string()) return invalid_type(*it, "a string");
  return it->get<std::string>();
}

Result<std::optional<std::string>> StrictJson::optional_text(const Json& object, const char* key) const {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::optional<std::string>();
  if (!it->is_string()) return invalid_type(*it, "a string");
  return std::optional<std::string>(it->get<std::string>());
}

Result<bool> StrictJson::optional_bool(const Json& object, const char* key, bool fallback) const {
  auto it = object.find(key);
  if (it == object.end()) return fallback;
  if (!it->is_boolean()) return invalid_type(*it, "a boolean");
  return it->get<bool>();
}

Result<uint64_t> StrictJson::unsigned_number(const Json& value, uint64_t max, std::string_view type) const {
  if (value.is_number_unsigned() && value.get<uint64_t>() <= max) return value.get<uint64_t>();
  if (value.is_number_integer())
    return at("invalid value: integer `" + value.dump() + "`, expected " + std::string(type), end_of(value));
  return invalid_type(value, type);
}

Result<uint64_t> StrictJson::required_unsigned(const Json& object, const char* key, uint64_t max,
                                               std::string_view type) const {
  auto it = object.find(key);
  if (it == object.end()) return missing_field(object, key);
  return unsigned_number(*it, max, type);
}

Result<const Json*> StrictJson::optional_array(const Json& object, const char* key) const {
  auto it = object.find(key);
  if (it == object.end()) return static_cast<const Json*>(nullptr);
  if (!it->is_array()) return invalid_type(*it, "a sequence");
  return &*it;
}

Result<std::map<std::string, std::string>> StrictJson::string_map(const Json& value) const {
  if (!value.is_object()) return invalid_type(value, "a map");
  std::map<std::string, std::string> out;
  for (auto it = value.begin(); it != value.end(); ++it) {
    if (!it->is_string()) return invalid_type(*it, "a string");
    out[it.key()] = it->get<std::string>();
  }
  return out;
}

}  // namespace ostrel
