/*
 * Fixes the rules for finding, reading and comparing published releases. update_endpoints() turns
 * environment variables into one address or none, and updates_configured() also asks for a key.
 * parse_feed() reads the JSON a feed holds, and update_is_newer() sets a published version against
 * the running one. The tests are mostly tables of input and expected answer and need no network.
 */
#include "updater/feed.h"

#include <gtest/gtest.h>

#include "support/https_server.h"

using namespace ostrel;
using namespace ostrel::updater;
using ostrel::test::ScopedEnv;

namespace {

TEST(UpdateEndpoints, ChosenFromTheEnvironment) {
  const std::string builtin = "https://github.com/ostrel-vizovide/ostrel-vizovide/releases/latest/download/update.json";
  const std::string latest = "https://github.com/owner/repo/releases/latest/download/latest.json";
  // Every field may be nullopt: as an input it means the variable is unset, as `expected` it means
  // there is no address at all.
  struct Case {
    std::optional<std::string> url, repo, github;
    std::optional<std::string> expected;
  };
  // An unset address gives the built-in one, while a blank one turns to the repository. "
  // /owner/repo/ " is trimmed to owner/repo and put under github.com or the given base. Anything
  // but two plain parts, such as "owner" or "a/b/c", gives no address.
  for (const Case& c : std::vector<Case>{
           {std::nullopt, "owner/repo", std::nullopt, builtin},
           {"  https://feed.test/u.json \n", "owner/repo", std::nullopt, "https://feed.test/u.json"},
           {" \t", " /owner/repo/ ", std::nullopt, latest},
           {"", "owner/repo", "https://127.0.0.1:9/", "https://127.0.0.1:9/owner/repo/releases/latest/download/latest.json"},
           {" ", std::nullopt, std::nullopt, std::nullopt},
           {" ", "owner", std::nullopt, std::nullopt},
           {" ", "a/b/c", std::nullopt, std::nullopt},
           {" ", "own er/repo", std::nullopt, std::nullopt},
           {" ", " / ", std::nullopt, std::nullopt},
       }) {
    ScopedEnv env;
    env.set("OSTREL_UPDATE_URL", c.url);
    env.set("OSTREL_GITHUB_REPO", c.repo);
    env.set("OSTREL_GITHUB_URL", c.github);
    EXPECT_EQ(update_endpoints(), c.expected) << c.url.value_or("<unset>") << " " << c.repo.value_or("<unset>");
  }
}

// With the address unset the built-in one applies, so in the first two checks the key alone
// decides, and a blank key counts as none. In the last check the key is there, but a blank address
// and no repository leave nothing to ask.
TEST(UpdateEndpoints, ConfiguredOnlyWithAKey) {
  ScopedEnv env;
  env.set("OSTREL_UPDATE_URL", std::nullopt);
  env.set("OSTREL_UPDATE_PUBKEY", " ");
  EXPECT_FALSE(updates_configured());
  env.set("OSTREL_UPDATE_PUBKEY", "RWQkey");
  EXPECT_TRUE(updates_configured());
  env.set("OSTREL_UPDATE_URL", " ");
  env.set("OSTREL_GITHUB_REPO", std::nullopt);
  EXPECT_FALSE(updates_configured());
}

TEST(VersionRule, OnlyAGreaterVersionIsAnUpdate) {
  struct Case { const char* running; const char* published; bool newer; };
  // Parts compare as numbers, so 0.10.0 is above 0.9.9 and beta.11 above beta.2. A pre-release
  // sits below its release, and build data after "+" does not count. A version that does not
  // parse, on either side, means no update.
  for (const Case& c : std::vector<Case>{
           {"0.2.0", "0.2.1", true},
           {"0.2.0", "1.2.0", true},
           {"0.2.0", "0.2.0", false},
           {"0.2.0", "v0.2.0", false},
           {"0.2.0", "0.1.9", false},
           {"0.9.9", "0.10.0", true},
           {"0.10.0", "0.9.9", false},
           {"0.2.0", "0.2.0+build.5", false},
           {"0.3.0", "0.3.0-beta", false},
           {"0.3.0-beta", "0.3.0", true},
           {"0.2.0", "0.3.0-beta", true},
           {"1.0.0-alpha", "1.0.0-alpha.1", true},
           {"1.0.0-alpha.1", "1.0.0-alpha.beta", true},
           {"1.0.0-beta.2", "1.0.0-beta.11", true},
           {"1.0.0-rc.1", "1.0.0-beta.11", false},
           {"0.2.0", "0.3", false},
           {"not a version", "9.9.9", false},
       }) {
    EXPECT_EQ(update_is_newer(c.running, c.published), c.newer) << c.running << " -> " << c.published;
  }
}

TEST(VersionRule, SemanticVersionsOnly) {
  // A leading "v" is allowed, and so are leading zeros in build data ("+001").
  for (const char* ok : {"0.2.0", "v10.20.30", "1.0.0-alpha.1", "1.0.0-0.3.7", "1.0.0+001", "1.0.0-x-y.z+meta-1"})
    EXPECT_TRUE(parse_semver(ok).has_value()) << ok;
  // Leading zeros are refused in the numbers (01.2.3) and in a numeric pre-release part
  // (1.2.3-01); so are empty parts and letters outside ASCII.
  for (const char* bad : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.2.3-", "1.2.3-01", "1.2.3+", "1.2.3-a..b", "a.b.c",
                          "1.2.3-ä"})
    EXPECT_FALSE(parse_semver(bad).has_value()) << bad;
}

TEST(Feed, ReadsTheReleaseForThisMachine) {
  Json feed = Json::parse(R"({
    "version": "0.3.0", "notes": "Новое:\n- быстрее", "pub_date": "2026-03-01T23:30:00+03:00",
    "platforms": {
      "windows-x86_64": {"url": "https://h/w.exe", "signature": "sw"},
      "linux-x86_64": {"url": "https://h/l.AppImage", "signature": "sl", "size": 4096}}})");
  auto r = parse_feed(feed, "linux-x86_64");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->version, "0.3.0");
  EXPECT_EQ(r->notes, "Новое:\n- быстрее");
  EXPECT_EQ(r->date, "2026-03-01");
  ASSERT_TRUE(r->package.has_value());
  EXPECT_EQ(r->package->url, "https://h/l.AppImage");
  EXPECT_EQ(r->package->signature, "sl");
  EXPECT_EQ(r->package->size, 4096u);

  // A machine the feed does not list still gets the release, only without a package; the caller
  // has to check for that.
  EXPECT_FALSE(parse_feed(feed, "linux-arm64")->package.has_value());

  // The flat form, blank notes and an unreadable date.
  auto flat = parse_feed(Json::parse(R"({"version":"v0.1.0","notes":" \n\t","pub_date":"March 1",
                                         "url":"https://h/p","signature":"s","size":-5})"), "linux-x86_64");
  // Here url and signature stand at the top level, with no "platforms" to choose from.
  ASSERT_TRUE(flat.ok()) << flat.error();
  // Blank notes and a date that cannot be read are dropped one by one; neither makes the feed
  // fail.
  EXPECT_EQ(flat->notes, std::nullopt);
  EXPECT_EQ(flat->date, std::nullopt);
  ASSERT_TRUE(flat->package.has_value());
  EXPECT_EQ(flat->package->url, "https://h/p");
  EXPECT_EQ(flat->package->size, std::nullopt);  // not a length: left unknown
}

TEST(Feed, RefusesAFeedWithoutAVersion) {
  struct Case { const char* feed; const char* error; };
  // A version that is a number counts as missing, while a string that is no version is quoted in
  // the error.
  for (const Case& c : std::vector<Case>{
           {"[]", "лента обновлений — не объект JSON"},
           {R"({"notes":"x"})", "в ленте обновлений нет версии"},
           {R"({"version":3})", "в ленте обновлений нет версии"},
           {R"({"version":"latest"})", "некорректная версия в ленте обновлений: latest"},
       }) {
    auto r = parse_feed(Json::parse(c.feed), "linux-x86_64");
    ASSERT_FALSE(r.ok()) << c.feed;
    EXPECT_EQ(r.error(), c.error);
  }
}

}  // namespace
