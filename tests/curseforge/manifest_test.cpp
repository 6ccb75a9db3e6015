// manifest.json of a CurseForge pack: the strict reader and the loader and
// label derived from it.
#include <gtest/gtest.h>

#include "curseforge/manifest.h"
#include "support/temp_dir.h"

namespace ostrel::curseforge {
namespace {

TEST(Manifest, ReadsARealPack) {
  // The fixture folder is a macro that has to be defined when the test is compiled.
  auto m = deserialize_manifest(test::read_file(std::filesystem::path(OSTREL_FIXTURES) / "content/curseforge-manifest.json"));
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(m->name, "FlatMode");
  EXPECT_EQ(m->version, "1.0");
  EXPECT_EQ(m->files.size(), 25u);
  EXPECT_EQ(m->files[0].project_id, 394468u);
  EXPECT_EQ(m->files[0].file_id, 3488820u);
  EXPECT_EQ(overrides_prefix(*m), "overrides/");
  auto l = manifest_loader(m->minecraft);
  ASSERT_TRUE(l) << l.error();
  // The label joins the loader's display name with the game version; the loader's own version is
  // kept apart.
  EXPECT_EQ(l->label, "Fabric 1.19.4");
  EXPECT_EQ(l->loader_version, "0.14.20");
}

TEST(Manifest, DefaultsAndOverridesPrefix) {
  // A file is required unless it says otherwise, a missing name reads as empty text, and a null
  // overrides counts as absent. Unknown fields are skipped whole, so the "minecraft" nested in
  // "extra" is not taken for a duplicate.
  auto m = deserialize_manifest(R"( {"minecraft":{"version":"1.20.1"},"files":[{"projectID":1,"fileID":2},
      {"projectID":3,"fileID":4,"required":false}],"overrides":null,"extra":[1,{"minecraft":1}]} )");
  ASSERT_TRUE(m) << m.error();
  ASSERT_EQ(m->files.size(), 2u);
  EXPECT_TRUE(m->files[0].required);
  EXPECT_FALSE(m->files[1].required);
  EXPECT_EQ(m->name, "");
  EXPECT_EQ(overrides_prefix(*m), "overrides/");
  // Slashes in front are removed and those at the end reduced to one: "//a/b//" becomes "a/b/".
  // The closing slash keeps the prefix from matching a folder whose name only begins the same way.
  for (auto [value, prefix] : std::vector<std::pair<const char*, const char*>>{
           {"overrides/", "overrides/"}, {"/", "/"}, {"//a/b//", "a/b/"}, {"", "/"}}) {
    Manifest with;
    with.overrides = value;
    EXPECT_EQ(overrides_prefix(with), prefix) << value;
  }
}

TEST(Manifest, RefusedDocuments) {
  // A repeated known field is an error at each level shown, rather than the last one winning.
  // Missing ids, wrong types and text after the document are refused too.
  const char* bad[] = {
      R"({"name":"x"})",
      R"({"minecraft":{}})",
      R"({"minecraft":{"version":"1"},"minecraft":{"version":"2"}})",
      R"({"minecraft":{"version":"1","modLoaders":[{"id":"forge-1","id":"forge-2"}]}})",
      R"({"minecraft":{"version":"1","modLoaders":[{"primary":true}]}})",
      R"({"minecraft":{"version":"1"},"files":[{"projectID":1}]})",
      R"({"minecraft":{"version":"1"},"files":[{"projectID":-1,"fileID":2}]})",
      R"({"minecraft":{"version":"1"},"files":[{"projectID":1,"fileID":2,"required":"yes"}]})",
      R"({"minecraft":{"version":"1"},"files":[{"projectID":1,"fileID":2,"fileID":3}]})",
      R"({"minecraft":{"version":1}})",
      R"({"minecraft":{"version":"1"},"overrides":5})",
      R"({"minecraft":{"version":"1"}} x)",
      R"([])",
  };
  for (const char* text : bad) EXPECT_FALSE(deserialize_manifest(text)) << text;
}

TEST(ManifestLoader, PrimaryThenFirstAndTheKnownLoaders) {
  // The primary loader wins over the order; with none marked, the first is taken. The id splits at
  // its first dash, and a leading game version is cut from the rest: "forge-1.20.1-47.2.0" gives
  // 47.2.0. Names are case-sensitive, so "Forge-47" is unknown.
  struct Case {
    std::vector<ManifestLoader> loaders;
    const char* label;     // or the error
    const char* version;   // nullptr: none
  } cases[] = {
      {{{"fabric-0.15", false}, {"forge-47.2.0", true}}, "Forge 1.20.1", "47.2.0"},
      {{{"fabric-0.15", false}, {"forge-47.2.0", false}}, "Fabric 1.20.1", "0.15"},
      {{{" forge-1.20.1-47.2.0 ", true}}, "Forge 1.20.1", "47.2.0"},
      {{{"neoforge-20.4.1", true}}, "NeoForge 1.20.1", "20.4.1"},
      {{}, "Release 1.20.1", nullptr},
      {{{"forge", true}}, "Непонятный загрузчик сборки: forge", nullptr},
      {{{"Forge-47", true}}, "Загрузчик «Forge» не поддерживается", nullptr},
      {{{"quilt-0.2", true}}, "Сборки на Quilt пока не поддерживаются: Ostrel умеет Fabric, Forge и NeoForge.", nullptr},
  };
  for (const auto& c : cases) {
    // The game version is padded on purpose; the labels must come out trimmed.
    auto r = manifest_loader({"  1.20.1 ", c.loaders});
    if (!r) {
      // An unexpected failure is caught here as well, since its text would not equal the expected
      // label.
      EXPECT_EQ(r.error(), c.label);
      continue;
    }
    EXPECT_EQ(r->label, c.label);
    EXPECT_EQ(r->loader_version, c.version ? std::optional<std::string>(c.version) : std::nullopt) << c.label;
  }
}

}  // namespace
}  // namespace ostrel::curseforge
