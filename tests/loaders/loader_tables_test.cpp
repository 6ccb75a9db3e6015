// Which loader version fits a game version, from the publishers' answers.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/services.h"
#include "loaders/loader_meta.h"
#include "support/https_server.h"

namespace ostrel::loaders {
namespace {

using Versions = std::vector<std::string>;

TEST(NeoForgePick, TakesGreatestReleaseOfThePrefix) {
  struct Case {
    Versions versions;
    std::string game;
    std::optional<std::string> want;
  };
  // A release beats a higher beta: 21.1.10 wins over 21.1.11-beta. Betas count when the prefix has
  // no release at all, and then the greatest of them is taken, wherever it stands in the list.
  const std::vector<Case> cases = {
      {{"21.1.5", "21.1.10", "21.1.11-beta"}, "1.21.1", "21.1.10"},
      {{"21.1.9", "21.1.10", "21.1.2"}, "1.21.1", "21.1.10"},  // numbers, not text
      {{"21.1.1-beta", "21.1.3-beta", "21.1.2-beta"}, "1.21.1", "21.1.3-beta"},
      {{"21.0.4", "21.1.5", "20.2.3"}, "1.21", "21.0.4"},
      {{"20.2.3", "20.2.10-beta", "20.4.1"}, "1.20.2", "20.2.3"},
      {{"26.1.0.5", "26.1.0.12", "26.1.1.1"}, "26.1", "26.1.0.12"},
      {{"20.1.5"}, "1.20.1", std::nullopt},  // 1.20.1 belongs to Forge
      {{"21.1.5"}, "1.19.4", std::nullopt},
      {{"21.10.1"}, "1.21.1", std::nullopt},  // "21.1." is not a prefix of it
      {{}, "1.21.1", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(pick_neoforge_version(c.versions, c.game), c.want) << c.game << " " << ::testing::PrintToString(c.versions);
}

TEST(ForgePick, RecommendedThenLatest) {
  struct Case {
    const char* promos;
    std::optional<std::string> want;
  };
  // A recommended value that is not a string, like the number 47, counts as absent and the latest
  // one is used. Promos of the wrong shape give no version instead of an exception.
  const std::vector<Case> cases = {
      {R"({"promos":{"1.20.1-latest":"47.3.0","1.20.1-recommended":"47.2.0"}})", "47.2.0"},
      {R"({"promos":{"1.20.1-latest":"47.3.0"}})", "47.3.0"},
      {R"({"promos":{"1.20.1-recommended":47,"1.20.1-latest":"47.3.0"}})", "47.3.0"},
      {R"({"promos":{"1.20.2-latest":"48.0.1"}})", std::nullopt},
      {R"({"promos":[]})", std::nullopt},
      {R"([])", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(pick_forge_version(Json::parse(c.promos), "1.20.1"), c.want) << c.promos;
}

// The answer depends on list order: the first entry marked stable wins even behind a newer one,
// and with none marked the first entry is taken.
TEST(FabricPick, StableLoaderElseFirst) {
  struct Case {
    const char* list;
    std::optional<std::string> want;
  };
  // A "stable" that is text, or a version that is a number, must not throw. The first still yields
  // the entry's version, the second yields nothing.
  const std::vector<Case> cases = {
      {R"([{"loader":{"version":"0.17.0-beta.1","stable":false}},{"loader":{"version":"0.16.9","stable":true}}])",
       "0.16.9"},
      {R"([{"loader":{"version":"0.17.0","stable":false}},{"loader":{"version":"0.16.9","stable":false}}])", "0.17.0"},
      {R"([{"loader":{"version":"0.16.9","stable":"yes"}}])", "0.16.9"},
      {R"([{"loader":{"version":16,"stable":true}}])", std::nullopt},
      {R"([])", std::nullopt},
      {R"({"loader":{"version":"0.16.9"}})", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(pick_fabric_loader(Json::parse(c.list)), c.want) << c.list;
}

TEST(VersionText, OnlyPlainVersionsReachPathsAndAddresses) {
  for (const char* ok : {"47.2.0", "0.16.9", "21.1.11-beta", "0.7.2+build.175", "1.21.1", "24w14a", "1.14_combat-212796"})
    EXPECT_TRUE(valid_version_text(ok)) << ok;
  // Two dots in a row are refused even inside a text, as in 1..2. The last entry holds nothing but
  // digits, so its length alone refuses it.
  for (const char* bad : {"", "..", "1..2", "../1.0", "1.0/../../x", "47.2.0\\x", "a b", "1.0?x=1", "%2e%2e", "é1",
                          "0123456789012345678901234567890123456789012345678901234567890123456789"})
    EXPECT_FALSE(valid_version_text(bad)) << bad;
  auto s = check_loader_version("../../evil");
  ASSERT_FALSE(s.ok());
  EXPECT_NE(s.error().find("«../../evil»"), std::string::npos);
}

// Each service gets a different base, so an address built on the wrong one fails its comparison.
// The bases are set before the first address is asked for.
TEST(LoaderAddresses, FixedPathsAtTheServiceBasesWithEncodedTexts) {
  test::ScopedEnv env;
  env.set("OSTREL_FABRIC_META_URL", "https://fabric.test");
  env.set("OSTREL_FORGE_FILES_URL", "https://files.test");
  env.set("OSTREL_FORGE_MAVEN_URL", "https://forge.test");
  env.set("OSTREL_NEOFORGE_MAVEN_URL", "https://neo.test");
  EXPECT_EQ(fabric_loader_list_url("1.20.1"), "https://fabric.test/v2/versions/loader/1.20.1");
  EXPECT_EQ(fabric_profile_url("1.20.1", "0.7.2+build.175"),
            "https://fabric.test/v2/versions/loader/1.20.1/0.7.2%2Bbuild.175/profile/json");
  EXPECT_EQ(forge_promotions_url(), "https://files.test/net/minecraftforge/forge/promotions_slim.json");
  EXPECT_EQ(forge_installer_url("1.20.1", "47.2.0"),
            "https://forge.test/net/minecraftforge/forge/1.20.1-47.2.0/forge-1.20.1-47.2.0-installer.jar");
  EXPECT_EQ(neoforge_versions_url(), "https://neo.test/api/maven/versions/releases/net/neoforged/neoforge");
  EXPECT_EQ(neoforge_installer_url("21.1.10"),
            "https://neo.test/releases/net/neoforged/neoforge/21.1.10/neoforge-21.1.10-installer.jar");
  // Fabric puts the loader before the game and Forge the game before the loader. NeoForge leaves
  // the game out, so its game argument does not show in the id.
  EXPECT_EQ(installed_version_id(LoaderKind::Fabric, "1.20.1", "0.16.9"), "fabric-loader-0.16.9-1.20.1");
  EXPECT_EQ(installed_version_id(LoaderKind::Forge, "1.20.1", "47.2.0"), "1.20.1-forge-47.2.0");
  EXPECT_EQ(installed_version_id(LoaderKind::NeoForge, "1.21.1", "21.1.10"), "neoforge-21.1.10");
}

}  // namespace
}  // namespace ostrel::loaders
