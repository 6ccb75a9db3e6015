// Installing a CurseForge project against a local API and file host: the file
// choice, required dependencies, blocked files and the refused arguments.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/digest.h"
#include "core/game_dir.h"
#include "curseforge/api.h"
#include "curseforge/install.h"
#include "support/https_server.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace ostrel::curseforge {
namespace {

using test::HttpsServer;
using test::Reply;
using test::Request;
using test::ScopedEnv;

// The first entry with algo 1 supplies the digest, in lower case: "ABCD" becomes "abcd" and the
// later "ef" is ignored. Only relation type 3 makes a dependency, and the negative project id is
// dropped, which leaves 7 and 9.
TEST(PickFile, ReadsOnlyPlainNamesAndTheFirstSha1) {
  ScopedEnv env;
  auto f = curseforge_pick_file(Json::parse(R"({"id":5,"fileName":"a.jar","fileLength":3,
      "downloadUrl":"https://edge.forgecdn.net/files/a.jar",
      "hashes":[{"algo":2,"value":"md5"},{"algo":1,"value":"ABCD"},{"algo":1,"value":"ef"}],
      "dependencies":[{"modId":7,"relationType":3},{"modId":8,"relationType":2},{"modId":-1,"relationType":3},
                      {"modId":9,"relationType":3}]})"));
  ASSERT_TRUE(f);
  EXPECT_EQ(f->sha1, "abcd");
  EXPECT_EQ(f->download_url, "https://edge.forgecdn.net/files/a.jar");
  EXPECT_EQ(f->file_length, 3u);
  EXPECT_EQ(f->dependencies, (std::vector<uint64_t>{7, 9}));

  // A foreign download host does not discard the file, only its URL, so an installer can still
  // name the file when it refuses it. The first algo 1 entry holds a number here, and the search
  // does not go on to the valid text after it.
  auto untrusted = curseforge_pick_file(Json::parse(
      R"({"id":5,"fileName":"a.jar","downloadUrl":"https://evil.example/a.jar","hashes":[{"algo":1,"value":3},{"algo":1,"value":"ef"}]})"));
  ASSERT_TRUE(untrusted);
  EXPECT_FALSE(untrusted->download_url);
  EXPECT_FALSE(untrusted->sha1);

  // The name becomes a path inside the instance, so separators, a colon and names of only dots and
  // blanks are refused. Two dots in a row are refused inside a name as well, as in "a..jar". A
  // missing id or name also yields no file.
  for (const char* bad : {R"({"id":5,"fileName":"../a.jar"})", R"({"id":5,"fileName":"x/a.jar"})",
                          R"({"id":5,"fileName":"x\\a.jar"})", R"({"id":5,"fileName":"a..jar"})",
                          R"({"id":5,"fileName":""})", R"({"id":5,"fileName":"C:a.jar"})", R"({"id":5,"fileName":" . "})",
                          R"({"id":-5,"fileName":"a.jar"})", R"({"fileName":"a.jar"})", R"({"id":5})", "[]"})
    EXPECT_FALSE(curseforge_pick_file(Json::parse(bad))) << bad;
}

// The release type decides before the date, so file 3 without a type ends up behind the older
// files of type 1 and 2. Within one type the newer date comes first, which puts 4 and 6 ahead of
// 2.
TEST(FileOrder, ReleaseFirstThenNewest) {
  std::vector<Json> files = {
      Json::parse(R"({"id":1,"releaseType":2,"fileDate":"2024-05-01"})"),
      Json::parse(R"({"id":2,"releaseType":1,"fileDate":"2023-01-01"})"),
      Json::parse(R"({"id":3,"fileDate":"2025-01-01"})"),
      Json::parse(R"({"id":4,"releaseType":1,"fileDate":"2024-01-01"})"),
      Json::parse(R"({"id":5,"releaseType":3})"),
      Json::parse(R"({"id":6,"releaseType":1,"fileDate":"2024-01-01"})"),
  };
  // Files 4 and 6 compare equal; the stable sort is what keeps them in listing order.
  std::stable_sort(files.begin(), files.end(), curseforge_file_order);
  std::vector<int> ids;
  for (const auto& f : files) ids.push_back(f["id"]);
  EXPECT_EQ(ids, (std::vector<int>{4, 6, 2, 1, 3, 5}));
}

// Fixture in which one local server plays both the API and the file hosts. A test fills the
// listings, then calls run; the routes look into the map at request time, so entries may be added
// between runs. The server is declared before the environment because the environment is built
// from it.
class Install : public ::testing::Test {
 protected:
  test::TempDir tmp;
  HttpsServer server;
  ScopedEnv env{server, {Service::CurseForgeApi, Service::ForgeCdnEdge, Service::ForgeCdnMediaFilez,
                         Service::ForgeCdnMedia}};
  // A project without an entry answers with an empty array. An entry that is present but empty has
  // a second meaning: a request without gameVersion is then served from id + 1000.
  std::map<uint64_t, Json> listings;  // project id -> data array

  void SetUp() override {
    env.set("CURSEFORGE_API_KEY", "the-key");
    set_game_dir_override(tmp / "game");
    // The pattern captures digits only, so the number conversion always gets a number to read.
    server.route("GET", "/v1/mods/([0-9]+)/files", [this](const Request& r) {
      auto it = listings.find(std::stoull(r.captures.at(0)));
      Json data = it == listings.end() ? Json::array() : it->second;
      if (r.params.count("gameVersion") == 0 && it != listings.end() && data.empty())
        data = listings[std::stoull(r.captures.at(0)) + 1000];  // the unfiltered listing
      return Reply::json(dump_compact(Json{{"data", data}}));
    });
    // The content follows from the name alone, which lets the file helper compute a matching
    // digest without a shared table.
    server.route("GET", "/files/(.+)", [](const Request& r) { return Reply::text("content of " + r.captures.at(0)); });
  }
  // The override is not a member of the fixture, so without this reset it would carry over into
  // later tests.
  void TearDown() override { set_game_dir_override(std::nullopt); }

  // Builds a file entry that installs cleanly by default. All entries share one release type and
  // date, so a test has to change a field to affect the order. With sha false the hashes field is
  // left out and the file has no digest.
  Json file(uint64_t id, const std::string& name, Json deps = Json::array(), bool sha = true) {
    Json f{{"id", id}, {"fileName", name}, {"downloadUrl", server.url() + "/files/" + name},
           {"releaseType", 1}, {"fileDate", "2024-01-01"}, {"dependencies", std::move(deps)}};
    if (sha) f["hashes"] = Json::array({Json{{"algo", 1}, {"value", sha1_hex("content of " + name)}}});
    return f;
  }
  static Json dep(uint64_t id, int relation = 3) { return Json{{"modId", id}, {"relationType", relation}}; }
  fs::path inst() const { return tmp / "game/instances/inst1"; }
  Result<modrinth::InstallReport> run(const std::string& project, const std::string& kind = "mod",
                                      const std::string& label = "Fabric 1.20.1") {
    return install_curseforge({game_dir(), "inst1"}, "My inst", label, project, kind);
  }
};

TEST_F(Install, ModWithRequiredDependencies) {
  // The server pack has the newest date and a release type of 1, so it would win if it were not
  // filtered out. The beta is listed first and loses on its release type, which leaves main.jar.
  Json server_pack = file(9, "server.zip");
  server_pack["isServerPack"] = true;
  server_pack["fileDate"] = "2030-01-01";
  Json beta = file(8, "beta.jar");
  beta["releaseType"] = 2;
  listings[100] = Json::array({beta, server_pack, file(10, "main.jar", Json::array({dep(200), dep(300, 2), dep(400)}))});
  // This library points back to project 100, forming a cycle, and carries no digest, so it must
  // install without one.
  listings[200] = Json::array({file(20, "lib.jar", Json::array({dep(100), dep(500)}), false)});
  listings[400] = Json::array();
  listings[500] = Json::array({file(50, "gone.jar")});
  // A listed file without a download URL stands for one that is offered on the site only.
  listings[500][0].erase("downloadUrl");

  auto r = run("+100");
  ASSERT_TRUE(r) << r.error();
  // Depth first from the last-listed dependency: 400, then 200 and its own.
  ASSERT_EQ(r->installed.size(), 2u);
  EXPECT_EQ(r->installed[0].file, "main.jar");
  EXPECT_EQ(r->installed[1].file, "lib.jar");
  EXPECT_TRUE(r->installed[1].dependency);
  EXPECT_EQ(r->installed[1].project_id, "200");
  // A dependency that cannot be installed is reported and does not fail the call. Project 400 has
  // no file to take a name from, so its id is used.
  ASSERT_EQ(r->skipped.size(), 2u);
  EXPECT_EQ(r->skipped[0].name, "CurseForge #400");
  EXPECT_EQ(r->skipped[0].reason, "нет версии под Minecraft 1.20.1");
  EXPECT_EQ(r->skipped[1].name, "gone.jar");
  EXPECT_EQ(r->skipped[1].reason, "автор разрешил скачивание только с сайта CurseForge");
  EXPECT_EQ(r->mods_dir, (inst() / "mods").string());
  EXPECT_EQ(test::read_file(inst() / "mods/main.jar"), "content of main.jar");
  EXPECT_EQ(test::read_file(inst() / "mods/lib.jar"), "content of lib.jar");
  EXPECT_EQ(server.requests_to("/v1/mods/300/files").size(), 0u);
  EXPECT_EQ(server.requests_to("/v1/mods/100/files").size(), 1u);  // the cycle back is not followed

  auto listing = server.requests_to("/v1/mods/100/files").at(0);
  // The label "Fabric 1.20.1" supplies both filters: the game version and loader type 4.
  EXPECT_EQ(listing.query, "pageSize=50&gameVersion=1.20.1&modLoaderType=4");
  for (const auto& req : server.requests()) {
    bool api = req.path.rfind("/v1/", 0) == 0;
    // The comparison works both ways: the key must be on the API requests and must be absent from
    // the downloads.
    EXPECT_EQ(req.header("x-api-key").has_value(), api) << req.path;
  }
  auto json = Json::parse(test::read_file(inst() / "instance.json"));
  EXPECT_EQ(json["name"], "My inst");
  EXPECT_EQ(json["version"], "Fabric 1.20.1");

  // A dependency already in place is neither downloaded nor reported again.
  server.clear_log();
  auto again = run("100");
  ASSERT_TRUE(again) << again.error();
  // The one entry is the requested project, which is reported again even on a repeated run.
  EXPECT_EQ(again->installed.size(), 1u);
  EXPECT_EQ(server.requests_to("/files/lib.jar").size(), 0u);
}

TEST_F(Install, BlockedOrFailedRequestedFile) {
  listings[1] = Json::array({file(11, "blocked.jar", Json::array({dep(2)}))});
  // A foreign host is treated like a missing URL. On the requested file this fails the whole call,
  // while the same state in a dependency is only a skipped entry.
  listings[1][0]["downloadUrl"] = "https://evil.example/blocked.jar";
  auto r = run("1");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.kind(), ErrorKind::Blocked);
  EXPECT_EQ(r.error(), "автор разрешил скачивать «blocked.jar» только с сайта CurseForge");
  EXPECT_FALSE(fs::exists(inst() / "mods/blocked.jar"));
  EXPECT_EQ(server.requests_to("/v1/mods/2/files").size(), 0u);

  // A checksum failure skips the requested file and follows nothing. A file
  // published without a digest whose length differs reads the same.
  listings[3] = Json::array({file(31, "bad.jar", Json::array({dep(2)}))});
  // The served body is unchanged; only the published digest is wrong.
  listings[3][0]["hashes"][0]["value"] = sha1_hex("other");
  listings[5] = Json::array({file(51, "short.jar", Json::array({dep(2)}), false)});
  // The body "content of short.jar" has 20 bytes, so the stated length of 1000 cannot match.
  listings[5][0]["fileLength"] = 1000;
  for (const auto& [project, name] : {std::pair{"3", "bad.jar"}, {"5", "short.jar"}}) {
    auto bad = run(project);
    // The call itself succeeds here: a bad download is told through the skipped list, not as an
    // error.
    ASSERT_TRUE(bad) << bad.error();
    EXPECT_TRUE(bad->installed.empty());
    ASSERT_EQ(bad->skipped.size(), 1u);
    EXPECT_EQ(bad->skipped[0].name, name);
    EXPECT_EQ(bad->skipped[0].reason, "не скачался (файл не совпал с контрольной суммой)");
    EXPECT_FALSE(fs::exists(inst() / "mods" / name));
  }
  EXPECT_EQ(server.requests_to("/v1/mods/2/files").size(), 0u);

  // Project 4 has no listing at all. For the requested project that is an error, unlike for a
  // dependency.
  auto none = run("4");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "нет версии под Minecraft 1.20.1");
}

TEST_F(Install, PacksFallBackToAnyVersion) {
  // The empty entry makes the filtered listing come back empty, and the retry without a version is
  // served from 7 + 1000 = 1007.
  listings[7] = Json::array();
  listings[1007] = Json::array({file(71, "pack.zip", Json::array({dep(2)}))});
  auto r = run("7", "resourcepack", "Release 1.21");
  ASSERT_TRUE(r) << r.error();
  ASSERT_EQ(r->installed.size(), 1u);
  EXPECT_EQ(r->mods_dir, (inst() / "resourcepacks").string());
  EXPECT_EQ(test::read_file(inst() / "resourcepacks/pack.zip"), "content of pack.zip");
  auto reqs = server.requests_to("/v1/mods/7/files");
  ASSERT_EQ(reqs.size(), 2u);
  // No loader filter is sent for a resource pack, and a label without a loader is accepted. The
  // second request drops the game version too.
  EXPECT_EQ(reqs[0].query, "pageSize=50&gameVersion=1.21");
  EXPECT_EQ(reqs[1].query, "pageSize=50");
  // The pack lists project 2 as required, yet dependencies are not followed for this kind.
  EXPECT_EQ(server.requests_to("/v1/mods/2/files").size(), 0u);
}

// Each project requires the next, a chain longer than the limit. The installer stops after project
// 40 without an error or a skipped entry, and does not even ask for the listing of 41.
TEST_F(Install, AtMostFortyProjectsACall) {
  for (uint64_t id = 1; id <= 50; ++id)
    listings[id] = Json::array({file(id, "m" + std::to_string(id) + ".jar", Json::array({dep(id + 1)}))});
  auto r = run("1");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->installed.size(), 40u);
  EXPECT_TRUE(r->skipped.empty());
  EXPECT_EQ(server.requests_to("/v1/mods/41/files").size(), 0u);
}

TEST_F(Install, RefusedArguments) {
  // The long id is above the 64-bit range. Quilt is not a loader the label parser knows, so it
  // gets the same text as a plain release.
  struct Case {
    const char* project;
    const char* kind;
    const char* label;
    const char* error;
  } cases[] = {
      {" 1", "mod", "Fabric 1.20.1", "Некорректный id проекта"},
      {"-1", "mod", "Fabric 1.20.1", "Некорректный id проекта"},
      {"99999999999999999999", "mod", "Fabric 1.20.1", "Некорректный id проекта"},
      {"1", "mod", "Fabric", "Не удалось определить версию игры из «Fabric»"},
      {"1", "mod", "Quilt 1.20.1", "Моды ставятся в установку с Fabric, Forge или NeoForge"},
      {"1", "mod", "Release 1.20.1", "Моды ставятся в установку с Fabric, Forge или NeoForge"},
      {"1", "world", "Release 1.20.1", "Неизвестный тип проекта"},
  };
  for (const auto& c : cases) {
    auto r = run(c.project, c.kind, c.label);
    ASSERT_FALSE(r) << c.error;
    EXPECT_EQ(r.error(), c.error);
  }
  // Removes the key set by the fixture, which leaves only a built-in one, if there is one.
  env.set("CURSEFORGE_API_KEY", std::nullopt);
  if (curseforge_api_key()) return;  // this build carries a key of its own
  auto r = run("1");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Каталог CurseForge недоступен в этой сборке лаунчера");
  // The count covers the whole test, so the refused arguments above sent no request either.
  EXPECT_EQ(server.request_count(), 0u);
}

}  // namespace
}  // namespace ostrel::curseforge
