// The full Unicode lower case that names are compared and sorted by, and the
// cut of a text after a number of characters, never inside one.
#include <gtest/gtest.h>

#include "core/text.h"

namespace ostrel {
namespace {

TEST(LowerUnicode, EveryScriptsCapitals) {
  struct Case {
    const char* script;
    const char* text;
    const char* lower;
  } cases[] = {
      {"ASCII", "Sodium-API_2", "sodium-api_2"},
      {"Latin-1", "ÀÉÎÕÜÝÞ", "àéîõüýþ"},
      {"Latin Extended-A", "ĀĹŊŸŽ", "āĺŋÿž"},
      {"Latin Extended-B", "ƁǄǅȀȺɆ", "ɓǆǆȁⱥɇ"},
      {"Latin Extended Additional", "ḀẞỸ", "ḁßỹ"},
      {"Greek", "ΆΩΫϴ", "άωϋθ"},
      {"Cyrillic with Ukrainian", "ҐЇЄІЁЯ", "ґїєіёя"},
      {"Cyrillic Extended", "ӀҊԮ", "ӏҋԯ"},
      {"Armenian", "ԱՖ", "աֆ"},
      {"Georgian Mtavruli", "ᲐᲰ", "აჰ"},
      {"Cherokee", "ᎠᏴ", "ꭰᏼ"},
      {"Glagolitic", "ⰀⰮ", "ⰰⱞ"},
      {"letterlike (Ohm, Kelvin, Angstrom, Roman twelve, circled A)", "\u2126\u212A\u212B\u216B\u24B6",
       "\u03C9k\u00E5\u217B\u24D0"},
      {"fullwidth", "ＭＯＤ", "ｍｏｄ"},
      {"Deseret", "𐐀𐐧", "𐐨𐑏"},
      {"Adlam", "𞤀", "𞤢"},
      {"no case", "日本語 ☃ 123", "日本語 ☃ 123"},
      // Full mappings: one capital, two small letters.
      {"dotted capital I", "İstanbul", "i̇stanbul"},
      // A capital sigma that ends a word is the final form.
      {"final sigma", "ΟΔΟΣ ΣΑΣ", "οδος σας"},
      {"sigma alone", "Σ", "σ"},
      {"sigma before a dot", "ΑΣ.", "ας."},
      {"sigma inside", "ΑΣΑ", "ασα"},
      {"sigma after an apostrophe", "Α'Σ", "α'ς"},
  };
  for (const auto& c : cases) EXPECT_EQ(lower_unicode(c.text), c.lower) << c.script;
  // Bytes that are no text become U+FFFD, as everywhere else.
  EXPECT_EQ(lower_unicode("A\xFF" "B"), "a\xEF\xBF\xBD" "b");
}

// The form after a count follows the last two digits: 11 to 14 take the
// "many" form, otherwise the last digit decides.
TEST(PluralRu, TheFormFollowsTheLastDigits) {
  const std::pair<uint64_t, const char*> cases[] = {
      {0, "0 байт"},     {1, "1 байт"},     {2, "2 байта"},     {4, "4 байта"},   {5, "5 байт"},
      {11, "11 байт"},   {12, "12 байт"},   {14, "14 байт"},    {21, "21 байт"},  {22, "22 байта"},
      {111, "111 байт"}, {112, "112 байт"}, {101, "101 байт"},  {104, "104 байта"}, {1'000'000, "1000000 байт"},
  };
  for (const auto& [n, text] : cases) EXPECT_EQ(counted_ru(n, "байт", "байта", "байт"), text) << n;
  const std::pair<uint64_t, std::string_view> forms[] = {{1, "one"}, {21, "one"}, {3, "few"}, {13, "many"}, {25, "many"}};
  for (const auto& [n, form] : forms) EXPECT_EQ(plural_ru(n, "one", "few", "many"), form) << n;
}

// A count of bytes reads on its own and after "больше", which asks for the genitive.
TEST(PluralRu, BytesAsCountAndAfterAComparison) {
  struct Case {
    uint64_t n;
    const char* count;
    const char* genitive;
  } cases[] = {
      {1, "1 байт", "1 байта"},    {2, "2 байта", "2 байт"},    {5, "5 байт", "5 байт"},
      {11, "11 байт", "11 байт"}, {21, "21 байт", "21 байта"}, {1024, "1024 байта", "1024 байт"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(bytes_ru(c.n), c.count) << c.n;
    EXPECT_EQ(bytes_genitive_ru(c.n), c.genitive) << c.n;
  }
}

TEST(FirstChars, CutsBetweenCharactersOfEveryLength) {
  struct Case {
    const char* text;
    size_t chars;
    const char* head;
  } cases[] = {
      {"", 3, ""},
      {"abc", 5, "abc"},
      {"abcdef", 3, "abc"},
      {"яблоко", 3, "ябл"},          // two bytes a character
      {"日本語テキスト", 2, "日本"},  // three
      {"𐐀𐐧𐐨x", 2, "𐐀𐐧"},           // four
      {"a日𐐀bc", 3, "a日𐐀"},        // mixed
      {"ab日", 2, "ab"},
      {"ab", 0, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(first_chars(c.text, c.chars), c.head) << c.text << " / " << c.chars;
    EXPECT_EQ(head_bytes(c.text, c.chars), std::string_view(c.head).size()) << c.text;
  }
  // A sequence cut short by the end of the text stays whole as far as it goes.
  EXPECT_EQ(first_chars("a\xE6\x97", 5), "a\xE6\x97");
}

TEST(Utf8Next, DecodesEachLengthAndStopsAtTheEnd) {
  const std::string s = "aЯ日𐐀";
  std::u32string got;
  for (size_t i = 0; i < s.size();) {
    char32_t cp;
    i += utf8_next(s, i, cp);
    got += cp;
  }
  EXPECT_EQ(got, U"aЯ日𐐀");
  char32_t cp;
  EXPECT_EQ(utf8_next("\xE6\x97", 0, cp), 2u);
}

}  // namespace
}  // namespace ostrel
