// The strict reader of fixed-shape documents: repeated known keys in the
// records it is told to watch, and the place each error names.
#include <gtest/gtest.h>

#include "core/dispatch.h"
#include "core/json.h"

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

TEST(OrNull, TheValueOrNull) {
  EXPECT_EQ(dump_compact(or_null(std::optional<std::string>("x"))), "\"x\"");
  EXPECT_EQ(dump_compact(or_null(std::optional<int>())), "null");
  EXPECT_EQ(dump_compact(or_null<Json>(std::optional<int64_t>(-3))), "-3");
}

}  // namespace
}  // namespace ostrel
