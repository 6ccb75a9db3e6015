#include <gtest/gtest.h>

#include "offline_skin/skin_files.h"
#include "support/temp_dir.h"

namespace ostrel {
namespace {

using test::TempDir;

TEST(OfflineSkinModel, ByNameAndVersion) {
  // Expected models worked out apart from the program: the name's offline UUID,
  // its 32-bit hash code, then the version's rule.
  struct Case {
    const char* name;
    const char* old_rule;    // 1.8 .. 1.19.2: slim for an odd hash
    const char* wide_rule;   // 1.19.3 and later: the 18-way rule
  };
  const Case names[] = {
      {"Steve", "slim", "wide"},   // hash 1277771483, mod 18 = 11
      {"Alex", "wide", "slim"},    // 223495834, 4
      {"jeb_", "slim", "slim"},    // -1770600077, 1
      {"ab_cd", "slim", "wide"},   // -866497203, 9
      {"Kirill", "wide", "slim"},  // -1232733186, 0
  };
  for (const auto& c : names) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(offline_skin_model(c.name, "Release 1.7.10"), "wide");
    EXPECT_EQ(offline_skin_model(c.name, "Release 1.8"), c.old_rule);
    EXPECT_EQ(offline_skin_model(c.name, "Release 1.19.2"), c.old_rule);
    EXPECT_EQ(offline_skin_model(c.name, "1.12.2"), c.old_rule);
    for (const char* v : {"Release 1.19.3", "Fabric 1.21.1", "Snapshot 24w14a", "Fabric", ""}) {
      SCOPED_TRACE(v);
      EXPECT_EQ(offline_skin_model(c.name, v), c.wide_rule);
    }
  }
  // Names that come out the same after cleaning play with the same model.
  for (const char* v : {"Release 1.8", "Release 1.20.1"})
    EXPECT_EQ(offline_skin_model("Steve!", v), offline_skin_model("Steve", v));
  EXPECT_EQ(offline_skin_model("", "Release 1.12.2"), offline_skin_model("Player", "Release 1.12.2"));
}

TEST(ReadSkinPng, ExtensionSizeAndReadFailures) {
  TempDir t;
  const std::string exact(1'048'576, 'x');
  test::write_file(t / "skin.PNG", "png bytes");
  test::write_file(t / "exact.png", exact);
  test::write_file(t / "big.png", exact + "y");
  test::write_file(t / "skin.png.bak", "x");
  test::write_file(t / ".png", "x");
  test::write_file(t / "skin.pn", "x");
  std::filesystem::create_directories(t / "folder.png");

  struct Case {
    std::string file;
    std::string answer;  // the bytes, or the error text
    bool ok;
  };
  const std::vector<Case> cases = {
      {"skin.PNG", "png bytes", true},
      {"exact.png", exact, true},
      {"big.png", "Файл слишком большой для скина (больше 1 МБ)", false},
      {"skin.png.bak", "Скин — это файл .png", false},
      {".png", "Скин — это файл .png", false},
      {"skin.pn", "Скин — это файл .png", false},
      {"noext", "Скин — это файл .png", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    auto r = read_skin_png(t / c.file);
    ASSERT_EQ(r.ok(), c.ok);
    EXPECT_EQ(c.ok ? *r : r.error(), c.answer);
  }
  for (const char* name : {"absent.png", "folder.png"}) {
    auto r = read_skin_png(t / name);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().rfind((t / name).string() + ": ", 0), 0u) << r.error();
    EXPECT_GT(r.error().size(), (t / name).string().size() + 2);
  }
}

}  // namespace
}  // namespace ostrel
