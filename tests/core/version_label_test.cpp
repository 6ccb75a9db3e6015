/*
 * Two table tests pin how a version label is split into loader and game version, and how digit
 * runs are read out of a text as 64-bit numbers.
 */
#include "core/version_label.h"

#include <gtest/gtest.h>

using namespace ostrel;

TEST(VersionLabel, LoaderAndGameVersion) {
  using L = LoaderKind;
  // Loader names match in any case and need not be whole words, so "Forgery 1.0" gives Forge. An
  // unknown loader gives None and still keeps its version, as with Quilt.
  struct Case { const char* label; L loader; std::optional<std::string> version; } cases[] = {
      {"Fabric 1.21.1", L::Fabric, "1.21.1"},
      {"NeoForge 1.21.1", L::NeoForge, "1.21.1"},
      {"FORGE 1.20.1", L::Forge, "1.20.1"},
      {"Release 1.21", L::None, "1.21"},
      {"Snapshot 24w14a", L::None, "24w14a"},
      {"1.20.1", L::None, "1.20.1"},
      {"Forge", L::Forge, std::nullopt},
      {"Fabric latest", L::Fabric, std::nullopt},
      {"Forgery 1.0", L::Forge, "1.0"},
      {"Quilt 1.20.1", L::None, "1.20.1"},
      {"", L::None, std::nullopt},
      {"   ", L::None, std::nullopt},
      {"Fabric\xC2\xA0" "1.20.1\xE3\x80\x80", L::Fabric, "1.20.1"},  // Unicode blanks split too
      {"Alpha a1.0.4 ", L::None, "a1.0.4"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(parse_version_label(c.label), (ParsedLabel{c.loader, c.version})) << c.label;
}

TEST(VersionNumbers, DigitRunsInOrder) {
  // Text between runs only separates them: "24w14a" gives 24 and 14. An oversized run is skipped
  // without ending the scan, so the 2 after it survives.
  struct Case { const char* text; std::vector<uint64_t> want; } cases[] = {
      {"1.20.4", {1, 20, 4}},
      {"24w14a", {24, 14}},
      {"1.21-pre3", {1, 21, 3}},
      {"no digits", {}},
      {"", {}},
      {"18446744073709551615.1", {18446744073709551615u, 1}},
      {"18446744073709551616.2", {2}},  // too large for 64 bits: dropped
      {"007", {7}},
  };
  for (const auto& c : cases) EXPECT_EQ(version_numbers(c.text), c.want) << c.text;
}
