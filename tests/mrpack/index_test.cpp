// Reading modrinth.index.json strictly, the loader of a pack, and the hosts
// pack files may come from.
#include <gtest/gtest.h>

#include "mrpack/mrpack_index.h"
#include "support/https_server.h"
#include "support/temp_dir.h"

namespace ostrel::mrpack {
namespace {

// The fixture is a complete index on disk, so one set of data passes through parsing, digest
// lookup, loader detection and the host check. The ASSERT lines end the test before a failed
// result is dereferenced or a missing file entry is indexed.
TEST(MrpackIndex, RealIndexReads) {
  auto idx = parse_mrpack_index(test::read_file(std::string(OSTREL_FIXTURES) + "/content/modrinth.index.json"));
  ASSERT_TRUE(idx) << idx.error();
  EXPECT_EQ(idx->format_version, 1u);
  EXPECT_EQ(idx->game, "minecraft");
  EXPECT_EQ(idx->name, "The 128MB Pack");
  EXPECT_EQ(idx->version_id, "0.0.1a");
  EXPECT_FALSE(idx->summary);
  ASSERT_EQ(idx->files.size(), 8u);
  EXPECT_EQ(idx->files[0].path, "mods/NoChatReports-FABRIC-1.20.2-v2.3.1.jar");
  EXPECT_EQ(*pack_file_sha1(idx->files[0].hashes), "cb77c14bfc458066eda3c7962c3286e0f973725e");
  EXPECT_EQ(idx->files[0].file_size, 719016u);
  EXPECT_EQ(idx->files[2].env->client, "required");
  // Detection needs only the dependency map. The label joins the loader's name to the game
  // version, and the loader's own version stays apart from it: "Fabric 1.20.2" beside "0.14.24".
  auto loader = detect_mrpack_loader(idx->dependencies);
  ASSERT_TRUE(loader);
  EXPECT_EQ(loader->label, "Fabric 1.20.2");
  EXPECT_EQ(loader->loader_version, "0.14.24");
  for (const auto& f : idx->files)
    for (const auto& u : f.downloads) EXPECT_TRUE(allowed_download_url(u)) << u;
}

TEST(MrpackIndex, UnreadableIndexes) {
  // This fragment has neither braces nor `versionId`, so each case supplies its own ending.
  // Closing it at once yields the missing field error of the first case.
  const std::string head = R"("formatVersion":1,"game":"minecraft","name":"P")";
  struct Case {
    std::string text;
    std::string error;  // start of the error
  } cases[] = {
      {"{" + head + "}", "missing field `versionId`"},
      {R"({"formatVersion":1,"formatVersion":1,"game":"minecraft","versionId":"1","name":"P"})",
       "duplicate field `formatVersion`"},
      {"{" + head + R"(,"versionId":"1","files":[{"path":"a","hashes":{},"fileSize":-3}]})",
       "invalid value: integer `-3`, expected u64"},
      {"{" + head + R"(,"versionId":"1","files":[{"path":"a","hashes":{},"fileSize":1.5}]})",
       "invalid type: floating point `1.5`, expected u64"},
      {"{" + head + R"(,"versionId":"1","files":[{"path":"a","path":"b","hashes":{}}]})", "duplicate field `path`"},
      {"{" + head + R"(,"versionId":"1","files":[{"hashes":{}}]})", "missing field `path`"},
      {"{" + head + R"(,"versionId":"1","files":[{"path":"a","hashes":{},"env":{"client":1}}]})",
       "invalid type: integer `1`, expected a string"},
      {"{" + head + R"(,"versionId":"1"} x)", "[json.exception.parse_error"},
      {"{" + head + R"(,"versionId":2})", "invalid type: integer `2`, expected a string"},
      {"[]", "invalid type: sequence, expected struct Index"},
  };
  for (const auto& c : cases) {
    auto idx = parse_mrpack_index(c.text);
    ASSERT_FALSE(idx) << c.text;
    // `rfind` with position 0 can match only at the very start, which makes this a prefix test.
    // The JSON library's own messages go on with details that the table leaves out.
    EXPECT_EQ(idx.error().rfind(c.error, 0), 0u) << c.text << " -> " << idx.error();
  }
  // Repeated keys that are not fields of the records, and unknown keys, pass.
  auto ok = parse_mrpack_index("{" + head +
                               R"(,"versionId":"1","x":1,"x":2,"dependencies":{"minecraft":"1.20.1"},)"
                               R"("files":[{"path":"a","hashes":{"sha1":"A","sha1":"B"},"env":null,"fileSize":null}]})");
  // An explicit null reads as an absent value: `env` comes back empty, and a null `fileSize` is
  // accepted where -3 and 1.5 were refused.
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_FALSE(ok->files[0].env);
}

TEST(MrpackIndex, LoaderOfThePack) {
  using Deps = std::map<std::string, std::string>;
  // The cases fix the precedence: `neoforge` wins over `forge`, and `fabric-loader` over
  // `quilt-loader`, which is an error when it stands alone. Without a loader the form of the game
  // version picks the word, so "1.21-rc1" is a snapshot and "1.21" a release. A missing game
  // version is refused even when a loader is named.
  struct Case {
    Deps deps;
    std::string label;  // or the error
    std::optional<std::string> loader;
  } cases[] = {
      {{{"minecraft", "1.20.1"}, {"fabric-loader", "0.15.11"}}, "Fabric 1.20.1", "0.15.11"},
      {{{"minecraft", "1.20.1"}, {"forge", "47.2.0"}, {"neoforge", "47.1.80"}}, "NeoForge 1.20.1", "47.1.80"},
      {{{"minecraft", "1.20.1"}, {"forge", "47.2.0"}}, "Forge 1.20.1", "47.2.0"},
      {{{"minecraft", "1.20.1"}, {"fabric-loader", "0.15"}, {"quilt-loader", "0.2"}}, "Fabric 1.20.1", "0.15"},
      {{{"minecraft", "23w45a"}}, "Snapshot 23w45a", std::nullopt},
      {{{"minecraft", "1.21-rc1"}}, "Snapshot 1.21-rc1", std::nullopt},
      {{{"minecraft", "1.20-pre2"}}, "Snapshot 1.20-pre2", std::nullopt},
      {{{"minecraft", "1.21"}}, "Release 1.21", std::nullopt},
      {{{"minecraft", "1.20.1"}, {"quilt-loader", "0.2"}},
       "Сборки на Quilt пока не поддерживаются: Ostrel умеет Fabric, Forge и NeoForge.", std::nullopt},
      {{{"fabric-loader", "0.15"}}, "В сборке не указана версия Minecraft", std::nullopt},
      {{}, "В сборке не указана версия Minecraft", std::nullopt},
  };
  for (const auto& c : cases) {
    auto l = detect_mrpack_loader(c.deps);
    // One column holds both outcomes, the label on success and the message on failure, so a case
    // that switches from one to the other also fails here.
    EXPECT_EQ(l ? l->label : l.error(), c.label);
    if (l) { EXPECT_EQ(l->loader_version, c.loader) << c.label; }
  }
}

TEST(MrpackIndex, VersionTextsHaveAForm) {
  for (const char* ok : {"1.20.1", "0.15.11", "47.2.0", "1.20.1-47.2.0", "23w45a", "0.7.2+build.175", "20.4.80-beta"})
    EXPECT_TRUE(version_text_ok(ok)) << ok;
  // These texts may end up as parts of a path or an address, so separators, spaces, "..", "?" and
  // "%" are refused. The last one holds nothing but digits and fails by its length of 65.
  for (const char* bad : {"", "1.20.1/../../x", "..", "1.20 1", "1.20\\x", "a?b", "1.20%2F",
                          "01234567890123456789012345678901234567890123456789012345678901234"})
    EXPECT_FALSE(version_text_ok(bad)) << bad;
}

TEST(MrpackIndex, DownloadHosts) {
  test::ScopedEnv env;
  // Clearing the overrides makes the check use the built-in hosts, whatever the environment of the
  // test run holds.
  for (Service s : {Service::ModrinthCdn, Service::GitHub, Service::GitHubRaw, Service::GitLab})
    env.set(service_env_var(s), std::nullopt);
  // Scheme and host are compared as text, without normalising. Capitals, a user part and even the
  // default port 443 are therefore refused, though a client would reach the same server. The host
  // must also end where the expected name ends: "?x" may follow it, ".evil.net" may not.
  struct Case {
    const char* url;
    bool ok;
  } cases[] = {
      {"https://cdn.modrinth.com/data/a.jar", true},
      {"https://github.com/o/r/releases/download/v1/a.jar", true},
      {"https://raw.githubusercontent.com/o/r/main/a.jar", true},
      {"https://gitlab.com/o/r/-/raw/main/a.jar", true},
      {"https://cdn.modrinth.com?x", true},
      {"http://cdn.modrinth.com/data/a.jar", false},
      {"HTTPS://cdn.modrinth.com/data/a.jar", false},
      {"https://CDN.modrinth.com/data/a.jar", false},
      {"https://cdn.modrinth.com:443/data/a.jar", false},
      {"https://user@cdn.modrinth.com/data/a.jar", false},
      {"https://cdn.modrinth.com.evil.net/a.jar", false},
      {"https://evil.net/cdn.modrinth.com/a.jar", false},
      {"https://cdn.modrinth.com\\@evil.net/a.jar", false},
      {"ftp://cdn.modrinth.com/a.jar", false},
      {"https:///a.jar", false},
  };
  for (const auto& c : cases) EXPECT_EQ(allowed_download_url(c.url), c.ok) << c.url;
  // The extension is matched in lower case only, so a caller has to lower it first.
  EXPECT_EQ(icon_extension("webp"), "webp");
  EXPECT_FALSE(icon_extension("svg"));
  EXPECT_FALSE(icon_extension("PNG"));
}

}  // namespace
}  // namespace ostrel::mrpack
