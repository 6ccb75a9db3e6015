/*
 * Checks reading and changing single lines of Minecraft's options.txt and similar key-value files.
 * A line is found by the prefix it starts with, and the first match decides for both reading and
 * writing. Writing replaces that line or appends a new one and keeps the other lines, though CRLF
 * endings become LF. Text that is not UTF-8 gives an empty list when read and an error when
 * written.
 */
#include "core/options_file.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace fs = std::filesystem;
using namespace ostrel;
using ostrel::test::TempDir;

TEST(ReadOptionList, FirstMatchingLineOnly) {
  TempDir tmp;
  using V = std::vector<std::string>;
  struct Case { std::string content; V want; } cases[] = {
      {"resourcePacks:[\"a\"]\nresourcePacks:[\"b\"]\n", {"a"}},
      {"lang:en_us\r\nresourcePacks:[\"vanilla\",\"file/x.zip\"]\r\n", {"vanilla", "file/x.zip"}},
      {"resourcePacks:[\"a\",1]\nresourcePacks:[\"b\"]\n", {}},  // a bad first line is not skipped
      {"incompatibleResourcePacks:[\"a\"]\n", {}},
      {"resourcePacks: [ \"a\" ] ", {"a"}},
      {"resourcePacks:\"a\"\n", {}},
      {"resourcePacks:[\"a\"]\n\xff\n", {}},  // not UTF-8
      {"", {}},
  };
  // The first matching line settles the result: ["a",1] holds a non-string, so the answer is empty
  // even though a good line follows. The longer key incompatibleResourcePacks contains the wanted
  // name but does not start with it.
  for (const auto& c : cases) {
    test::write_file(tmp / "options.txt", c.content);
    EXPECT_EQ(read_option_list(tmp.path(), "resourcePacks"), c.want) << c.content;
  }
  // A missing file reads as an empty list, so this result alone does not tell it from a list with
  // no entries.
  EXPECT_EQ(read_option_list(tmp / "missing", "resourcePacks"), V{});
}

TEST(UpsertPrefixedLine, ReplacesFirstMatchKeepsTheRest) {
  TempDir tmp;
  auto f = tmp / "options.txt";
  struct Case { std::string before, after; } cases[] = {
      // CRLF file, key on the second line
      {"version:3465\r\nlang:en_us\r\nfov:0.0\r\n", "version:3465\nlang:ru_ru\nfov:0.0\n"},
      // duplicate key: only the first is replaced
      {"lang:a\nx:1\nlang:b\n", "lang:ru_ru\nx:1\nlang:b\n"},
      // no match: appended; a missing final line break is added; empty lines stay
      {"x:1\n\ny:2", "x:1\n\ny:2\nlang:ru_ru\n"},
      {"languages:xx\n", "languages:xx\nlang:ru_ru\n"},
      {"", "lang:ru_ru\n"},
  };
  for (const auto& c : cases) {
    test::write_file(f, c.before);
    // The colon is part of the prefix, which is why "languages:xx" is not taken for "lang:" and a
    // new line is appended. In "lang:a, x:1, lang:b" the second "lang" line stays as it was.
    ASSERT_TRUE(upsert_prefixed_line(f, "lang:", "lang:ru_ru").ok()) << c.before;
    EXPECT_EQ(test::read_file(f), c.after) << c.before;
  }
}

TEST(UpsertPrefixedLine, MissingFolderIsCreated) {
  TempDir tmp;
  auto f = tmp / "config" / "deeper" / "iris.properties";
  ASSERT_TRUE(upsert_prefixed_line(f, "shaderPack=", "shaderPack=BSL.zip").ok());
  EXPECT_EQ(test::read_file(f), "shaderPack=BSL.zip\n");
  // The file exists this time, so the second key is added below the first and both remain.
  ASSERT_TRUE(upsert_prefixed_line(f, "enableShaders=", "enableShaders=true").ok());
  EXPECT_EQ(test::read_file(f), "shaderPack=BSL.zip\nenableShaders=true\n");
  EXPECT_EQ(read_prefixed_value(f, "enableShaders="), "true");
  // An absent key gives no value at all, which a caller can tell from a key whose value is empty.
  EXPECT_EQ(read_prefixed_value(f, "nothing="), std::nullopt);
}

TEST(UpsertPrefixedLine, UnreadableFileIsLeftAlone) {
  TempDir tmp;
  auto f = tmp / "options.txt";
  // The byte F6 is "ö" in Latin-1 and invalid as UTF-8 here. Rewriting the file could damage the
  // name, so the call fails and every byte stays.
  const std::string latin1 = "lang:en_us\nname:J\xF6rg\n";
  test::write_file(f, latin1);
  auto s = upsert_prefixed_line(f, "lang:", "lang:ru_ru");
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().rfind(f.string() + ": ", 0), 0u);
  EXPECT_EQ(test::read_file(f), latin1);

  // A plain file where the parent folder should be makes creating that folder fail.
  test::write_file(tmp / "blocker", "file");
  auto s2 = upsert_prefixed_line(tmp / "blocker" / "options.txt", "lang:", "lang:ru_ru");
  ASSERT_FALSE(s2.ok());
  EXPECT_NE(s2.error().find("os error"), std::string::npos);  // the system's text alone
  EXPECT_EQ(s2.error().find(tmp.path().string()), std::string::npos);
}

TEST(WriteOptionValue, KeyColonValue) {
  TempDir tmp;
  auto f = tmp / "options.txt";
  test::write_file(f, "resourcePacks:[]\nincompatibleResourcePacks:[]\n");
  // The value is written as given after the key and a colon, so the caller supplies the finished
  // JSON list. The neighbouring line ending in the same words must not change.
  ASSERT_TRUE(write_option_value(f, "resourcePacks", R"(["vanilla","file/a.zip"])").ok());
  EXPECT_EQ(test::read_file(f), "resourcePacks:[\"vanilla\",\"file/a.zip\"]\nincompatibleResourcePacks:[]\n");
  EXPECT_EQ(read_option_list(tmp.path(), "resourcePacks"), (std::vector<std::string>{"vanilla", "file/a.zip"}));
}
