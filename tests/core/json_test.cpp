// The strict reader of fixed-shape documents: repeated known keys in the
// records it is told to watch, and the place each error names.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/dispatch.h"
#include "core/json.h"
#include "support/temp_dir.h"

namespace ostrel {
namespace {

const std::vector<KeyContext> kWatched = {
    {{}, {"name", "files"}},
    {{"files", "[]"}, {"path"}},
};

std::string error_of(std::string_view text) {
  auto doc = StrictJson::parse(text, kWatched);
  if (!doc) return doc.error();
  // A record reader on top: `name` required, each file's `path` a string.
  const Json& root = doc->root();
  if (!root.is_object()) return doc->invalid_type(root, "struct Doc").message;
  if (auto name = doc->text(root, "name"); !name) return name.error();
  auto files = doc->optional_array(root, "files");
  if (!files) return files.error();
  if (*files)
    for (const auto& f : **files)
      if (auto p = doc->text(f, "path"); !p) return p.error();
  return "ok";
}

TEST(StrictJson, RepeatedKeysOnlyInWatchedRecordsAndErrorsWithTheirPlace) {
  struct Case {
    std::string text;
    std::string error;
  } cases[] = {
      {R"({"name":"a","files":[{"path":"x"}]})", "ok"},
      // Unwatched places may repeat keys: elsewhere in the tree, or keys the record does not know.
      {R"({"name":"a","x":1,"x":2,"files":[{"path":"p","n":{"path":1,"path":2}}],"other":{"name":1,"name":2}})", "ok"},
      {R"({"name":"a","name":"b"})", "duplicate field `name` at line 1 column 18"},
      {"{\"name\":\"a\",\n \"files\":[{\"path\":\"x\",\n   \"path\":\"y\"}]}", "duplicate field `path` at line 3 column 9"},
      {"{\r\n  \"files\": []\r\n}", "missing field `name` at line 3 column 1"},
      {R"({"name":7})", "invalid type: integer `7`, expected a string at line 1 column 9"},
      {R"({"name":"a","files":{"path":"x"}})", "invalid type: map, expected a sequence at line 1 column 32"},
      {R"({"name":"a","files":[{"path":"x"},{"path":null}]})", "invalid type: null, expected a string at line 1 column 46"},
      {"\xEF\xBB\xBF{\"name\":true}", "invalid type: boolean `true`, expected a string at line 1 column 15"},
      {"[1]", "invalid type: sequence, expected struct Doc at line 1 column 3"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(c.text), c.error) << c.text;
  // Syntax errors and trailing text keep the parser's own words and place.
  EXPECT_EQ(error_of(R"({"name":"a"} x)").rfind("[json.exception.parse_error.101] parse error at line 1, column 14", 0), 0u)
      << error_of(R"({"name":"a"} x)");
}

TEST(OutsideJson, NestingPastTheCapIsRefusedBeforeATreeIsBuilt) {
  auto nested = [](size_t depth, std::string_view open, std::string_view close) {
    std::string s;
    for (size_t i = 0; i < depth; ++i) s += open;
    s += "1";
    for (size_t i = 0; i < depth; ++i) s += close;
    return s;
  };
  struct Case {
    std::string what, text;
    bool ok;
  } cases[] = {
      {"512 arrays", nested(512, "[", "]"), true},
      {"513 arrays", nested(513, "[", "]"), false},
      {"100000 arrays", nested(100000, "[", "]"), false},
      {"100000 objects", nested(100000, "{\"a\":", "}"), false},
      // Brackets inside strings are text, not nesting.
      {"brackets in a string", "[\"" + std::string(100000, '[') + "\\\"{\"]", true},
  };
  for (const auto& c : cases) {
    auto doc = parse_json(c.text);
    EXPECT_EQ(doc.ok(), c.ok) << c.what;
    if (!c.ok) {
      EXPECT_EQ(doc.error(), "вложенность глубже 512 уровней") << c.what;
    }
  }
  // The strict reader walks the text once per level: refused with its place
  // (the outer object is the first level).
  std::string deep_index = "{\"name\":\"a\",\"files\":" + nested(100000, "[", "]") + "}";
  EXPECT_EQ(error_of(deep_index), "recursion limit exceeded at line 1 column 532");
  EXPECT_EQ(error_of("{\"name\":\"a\",\"x\":" + nested(300, "{\"a\":", "}") + "}"), "ok");
}

// "глубже" asks for the genitive: one level, then many.
TEST(OutsideJson, TheDepthCauseCountsItsLevels) {
  const std::pair<size_t, const char*> cases[] = {
      {1, "вложенность глубже 1 уровня"},   {2, "вложенность глубже 2 уровней"},
      {5, "вложенность глубже 5 уровней"},  {11, "вложенность глубже 11 уровней"},
      {21, "вложенность глубже 21 уровня"},
  };
  for (const auto& [n, text] : cases) EXPECT_EQ(too_deep_text(n), text) << n;
}

// The reader stops at a NUL byte as at the end of its input; what follows is
// text after the document like any other, for every reader.
TEST(OutsideJson, TextAfterTheDocumentFromANulByteIsRefused) {
  using namespace std::string_literals;
  struct Case {
    std::string what, text, place;  // place: empty when the text is a document
  } cases[] = {
      {"a number, then NUL and text", "4\0garbage"s, "line 1, column 2"},
      {"an object, then NUL and another", "{\"objects\":{}}\0{\"objects\":{\"a\":1}}"s, "line 1, column 15"},
      {"a lone NUL after blanks", "[1]\n \0"s, "line 2, column 2"},
      {"NUL inside a string", "\"a\0b\""s, "line 1, column 3"},
      {"an escaped NUL is text", "\"a\\u0000b\""s, ""},
      {"blanks after the document", "{\"a\":1}\r\n\t "s, ""},
  };
  auto error_text = [](const auto& r) { return r.ok() ? std::string() : r.error(); };
  for (const auto& c : cases) {
    for (const std::string& error : {error_text(parse_json(c.text)), error_text(StrictJson::parse(c.text, kWatched)),
                                     error_text(parse_invoke_args(c.text))}) {
      if (c.place.empty())
        EXPECT_EQ(error, "") << c.what;
      else
        EXPECT_NE(error.find("parse error at " + c.place + ":"), std::string::npos) << c.what << ": " << error;
    }
  }
}

// The events of a file build the tree its reader would build.
class TreeOfEvents final : public Json::json_sax_t {
 public:
  Json tree;
  bool null() override { return dom_.null(); }
  bool boolean(bool v) override { return dom_.boolean(v); }
  bool number_integer(number_integer_t v) override { return dom_.number_integer(v); }
  bool number_unsigned(number_unsigned_t v) override { return dom_.number_unsigned(v); }
  bool number_float(number_float_t v, const string_t& s) override { return dom_.number_float(v, s); }
  bool string(string_t& v) override { return dom_.string(v); }
  bool binary(binary_t& v) override { return dom_.binary(v); }
  bool start_object(std::size_t n) override { return dom_.start_object(n); }
  bool key(string_t& k) override { return dom_.key(k); }
  bool end_object() override { return dom_.end_object(); }
  bool start_array(std::size_t n) override { return dom_.start_array(n); }
  bool end_array() override { return dom_.end_array(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  nlohmann::detail::json_sax_dom_parser<Json> dom_{tree, false};
};

// A file read as a stream is a document exactly when its text is one to
// parse_json, and gives the same document, whatever falls across the
// reader's chunks.
TEST(OutsideJson, AFileReadAsAStreamIsTheDocumentOfItsText) {
  using namespace std::string_literals;
  auto nested = [](size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  // Texts and escapes that cross the reader's chunks of 64 KiB.
  std::string across = "[";
  for (int i = 0; across.size() < 200000; ++i)
    across += "\"é\\u00e9\\ud83d\\ude00 " + std::to_string(i) + "\"," + std::to_string(i) + ",";
  across += "{\"end\":true}]";
  const std::string long_text = "{\"k\":\"" + std::string(150000, 'x') + "€\"}";
  const struct {
    std::string what, text;
  } cases[] = {
      {"an object", R"({"b":[1,-2,3.5,true,null],"a":{"c":"\u00e9"},"a":7})"},
      {"a scalar", "18446744073709551616"},
      {"across chunks", across},
      {"a long text across chunks", long_text},
      {"a byte-order mark", "\xEF\xBB\xBF{\"a\":1}"},
      {"a byte-order mark alone", "\xEF\xBB\xBF"},
      {"a byte-order mark inside", "{\"a\":1}\xEF\xBB\xBF"},
      {"blanks after", "{\"a\":1} \r\n\t"},
      {"text after", "{\"a\":1} x"},
      {"a NUL after", "{\"a\":1}\0"s},
      {"a NUL then invalid UTF-8", "{\"a\":1}\0\xff"s},
      {"a NUL after a long text", long_text + "\0"s},
      {"a NUL inside a string", "[\"a\0b\"]"s},
      {"as deep as allowed", nested(kMaxOutsideJsonDepth)},
      {"one level deeper", nested(kMaxOutsideJsonDepth + 1)},
      {"too deep past a long text", "[\"" + std::string(100000, 'y') + "\"," + nested(kMaxOutsideJsonDepth) + "]"},
      {"invalid UTF-8 in a string", "[\"\xc3(\"]"},
      {"an encoded surrogate", "[\"\xed\xa0\x80\"]"},
      {"invalid UTF-8 outside a string", "[1]\xff"},
      {"a lone escaped surrogate", R"(["\ud800"])"},
      {"a number too large for a double", "[1e400]"},
      {"cut short", "{\"a\":[1,2"},
      {"empty", ""},
  };
  test::TempDir t;
  for (const auto& c : cases) {
    test::write_file(t / "doc.json", c.text);
    TreeOfEvents events;
    const bool read = read_json_events(t / "doc.json", events);
    const auto doc = parse_json(c.text);
    EXPECT_EQ(read, doc.ok()) << c.what;
    if (read && doc.ok()) {
      EXPECT_EQ(events.tree, *doc) << c.what;
    }
  }
  for (const std::filesystem::path& none : {t / "missing.json", t.path()}) {
    TreeOfEvents events;
    EXPECT_FALSE(read_json_events(none, events)) << none;
  }
}

TEST(OrNull, TheValueOrNull) {
  EXPECT_EQ(dump_compact(or_null(std::optional<std::string>("x"))), "\"x\"");
  EXPECT_EQ(dump_compact(or_null(std::optional<int>())), "null");
  EXPECT_EQ(dump_compact(or_null<Json>(std::optional<int64_t>(-3))), "-3");
}

}  // namespace
}  // namespace ostrel
