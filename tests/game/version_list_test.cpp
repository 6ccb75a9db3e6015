/*
 * Checks the version list entry by entry, then as a whole list fetched from a local test server,
 * and last checks the Java commands by running the program. Each test works in a temporary
 * directory of its own. The offline test depends on its order: the online call writes the cache,
 * the failing server then forces the next call to read it, and removing it leads to the error
 * text.
 */
#include <gtest/gtest.h>

#include "core/http.h"
#include "game/version_list.h"
#include "game/version_profile.h"
#include "install_fixtures.h"
#include "support/run_ostrel.h"
#include "support/temp_dir.h"

namespace ostrel::game {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

TEST(VersionList, EntriesFromTheManifest) {
  TempDir g;
  test::write_json(version_json_path(g.path(), "1.0"), Json::object());
  fs::create_directories(g / "versions/b1.0");  // a folder alone is not installed
  // An entry without an id and one that is no object are skipped, so five entries give three
  // results. A "type" or "releaseTime" of the wrong kind falls back to "release" and "", just as
  // when the key is absent.
  Json m = {{"versions",
             {{{"id", "1.0"}, {"type", "release"}, {"releaseTime", "2011-11-18T22:00:00+00:00"}},
              {{"id", "b1.0"}},
              {{"type", "snapshot"}},
              "not an object",
              {{"id", "../x"}, {"type", 4}, {"releaseTime", 7}}}}};
  std::vector<std::string> got;
  for (const auto& v : m["versions"])
    if (auto e = parse_manifest_version(g.path(), v)) got.push_back(dump_compact(e->to_json()));
  EXPECT_EQ(got, (std::vector<std::string>{
                     R"({"id":"1.0","kind":"release","releaseTime":"2011-11-18T22:00:00+00:00","installed":true})",
                     R"({"id":"b1.0","kind":"release","releaseTime":"","installed":false})",
                     R"({"id":"../x","kind":"release","releaseTime":"","installed":false})"}));
  // The manifest has no "latest" block, which gives an empty id instead of a failure.
  EXPECT_EQ(latest_version_id(m, "release"), "");
}

TEST(VersionList, OfflineFromItsCache) {
  TempDir g;
  test::write_json(version_json_path(g.path(), "1.20.1"), Json::object());
  test::write_json(version_json_path(g.path(), "fabric-loader-0.14.22-1.20.1"), Json::object());
  auto manifest = test::read_file(fs::path(OSTREL_FIXTURES) / "versions/version_manifest_v2.json");
  {
    test::FileServer srv;
    srv.serve("/mc/game/version_manifest_v2.json", manifest);
    auto online = list_versions(g.path(), test::NetFixture::must_client());
    ASSERT_TRUE(online.ok()) << online.error();
    EXPECT_EQ((*online)["latestRelease"], "1.20.1");
    EXPECT_EQ((*online)["latestSnapshot"], "1.20.1");
    EXPECT_EQ((*online)["versions"].size(), 697u);
    EXPECT_EQ((*online)["versions"][0]["installed"], true);
    EXPECT_EQ((*online)["offline"], false);
    // rfind returns 0 only for an id that starts with "fabric", so the installed loader folder
    // must not have joined the list.
    for (const auto& v : (*online)["versions"]) EXPECT_NE(v["id"].get<std::string>().rfind("fabric", 0), 0u);
    // The cache holds the manifest itself, without the "installed" flags, so these have to be
    // worked out again on each reading.
    EXPECT_EQ(test::read_file(g / kVersionManifestCache), dump_compact(Json::parse(manifest)));
  }
  // Mojang answers with errors now.
  test::FileServer down;
  down.server().add_fault({"", -1, 500, std::nullopt, {}});
  // This version was installed during the online call. Removing its folder shows whether the
  // offline list looks at the disk again.
  fs::remove_all(g / "versions/1.20.1");
  auto offline = list_versions(g.path(), test::NetFixture::must_client());
  ASSERT_TRUE(offline.ok()) << offline.error();
  EXPECT_EQ((*offline)["offline"], true);
  EXPECT_EQ((*offline)["versions"][0]["installed"], false);  // the folders as they are now
  EXPECT_EQ((*offline)["versions"].size(), 697u);

  fs::remove(g / kVersionManifestCache);
  auto none = list_versions(g.path(), test::NetFixture::must_client());
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error(), "Нет связи с Mojang и нет сохранённого списка версий (сервер " +
                              host_of(down.url("/mc/game/version_manifest_v2.json")) + " ответил ошибкой 500)");
}

TEST(GameCommands, ThroughTheProgram) {
  TempDir t;
  test::write_fake_java(t / "jdk/bin/java", "17.0.9");
  auto r = test::invoke("check_java", Json{{"path", (t / "jdk").string()}}.dump());
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  // A Java folder is accepted as well as a file: the answer names the bin/java inside it, and
  // "17.0.9" gives major 17.
  EXPECT_EQ(r.answer(), (Json{{"path", (t / "jdk/bin/java").string()}, {"major", 17}, {"source", "system"}}));

  auto bad = test::invoke("check_java", R"({"path":"/nowhere/jre.exe"})");
  EXPECT_EQ(bad.exit_code, 1);
  EXPECT_EQ(bad.answer(), "Выберите файл java.exe или javaw.exe (папка bin в каталоге Java)");

  // list_java sees this machine's Javas without failing.
  auto list = test::invoke("list_java", std::nullopt, {{"APPDATA", t.path().string()}});
  EXPECT_EQ(list.exit_code, 0) << list.err;
  EXPECT_TRUE(list.answer().is_array());
}

}  // namespace
}  // namespace ostrel::game
