// Installing mods by name against a local Modrinth: the search on the cleaned
// name, the hit choice, the version choice, required dependencies queued
// behind the requests, skips with their reasons and the progress steps.
#include <gtest/gtest.h>

#include "core/digest.h"

#include <filesystem>

#include "core/game_dir.h"
#include "core/http.h"
#include "core/json.h"
#include "modrinth/install_mods.h"
#include "support/https_server.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace ostrel::modrinth {
namespace {

using test::HttpsServer;
using test::Reply;
using test::Request;
using test::ScopedEnv;

// The query is the text before the first opening parenthesis, so a name that starts with one
// yields an empty query. Characters such as the colon, underscore, dot and slash are removed
// without leaving a space, then runs of spaces collapse and the ends are trimmed: "  Fabric_API
// v2.0 / Core " loses "_", "." and "/" and becomes "FabricAPI v20 Core". Apostrophes, "+", "&",
// hyphens and non-ASCII letters survive.
TEST(CleanModQuery, KeepsWordsOfTheName) {
  struct Case {
    const char* name;
    const char* query;
  } cases[] = {
      {"Sodium (performance)", "Sodium"},
      {"Farmer's Delight", "Farmer's Delight"},
      {"Create: Steam 'n' Rails", "Create Steam 'n' Rails"},
      {"Just Enough Items (JEI)", "Just Enough Items"},
      {"(JEI) Just Enough Items", ""},
      {"  Fabric_API  v2.0 / Core ", "FabricAPI v20 Core"},
      {"Жители+ & Деревни-2", "Жители+ & Деревни-2"},
  };
  for (const auto& c : cases) EXPECT_EQ(clean_mod_query(c.name), c.query) << c.name;
}

// A file counts as primary only when the field is the boolean true, so "yes" is ignored and the
// first file is taken. A name with "..", a slash or a backslash, an empty name or a missing url
// gives no file at all. A first entry that is not an object also gives nothing, even with a usable
// second one.
TEST(ParseModrinthFile, PrimaryFirstAndOnlyPlainNames) {
  struct Case {
    const char* version;
    const char* file;  // "filename size", or "" for nothing
  } cases[] = {
      {R"({"files":[{"url":"u1","filename":"a.jar"},{"url":"u2","filename":"b.jar","primary":true,"size":3}]})",
       "b.jar 3"},
      {R"({"files":[{"url":"u1","filename":"a.jar","primary":"yes","size":-1},{"url":"u2","filename":"b.jar"}]})",
       "a.jar -"},
      {R"({"files":[{"url":"u","filename":"../a.jar","primary":true}]})", ""},
      {R"({"files":[{"url":"u","filename":"sub/a.jar"}]})", ""},
      {R"({"files":[{"url":"u","filename":"sub\\a.jar"}]})", ""},
      {R"({"files":[{"url":"u","filename":""}]})", ""},
      {R"({"files":[{"filename":"a.jar"}]})", ""},
      {R"({"files":[]})", ""},
      {R"({"files":[7,{"url":"u","filename":"a.jar"}]})", ""},
      {R"([1])", ""},
  };
  for (const auto& c : cases) {
    auto f = parse_modrinth_file(Json::parse(c.version));
    // The dash stands for an absent size, so the case with size -1 shows that a negative number is
    // dropped and not kept as a value.
    std::string got = f ? f->filename + " " + (f->size ? std::to_string(*f->size) : "-") : "";
    EXPECT_EQ(got, c.file) << c.version;
  }
}

// Each test gets its own game folder and its own server, with both Modrinth services redirected to
// that server. The calls under test therefore run the whole path from request to file on disk, and
// the tests inspect what is left in the folder, in the server's request log and in the collected
// progress.
class InstallMods : public ::testing::Test {
 protected:
  test::TempDir dir;
  HttpsServer server;
  // Built from the server, so it must be declared after it; members are destroyed in reverse
  // order, which ends the redirection before the server goes away.
  ScopedEnv env{server, {Service::ModrinthApi, Service::ModrinthCdn}};
  std::vector<ProgressPayload> sent;
  // Payloads are kept in the order they are sent, which lets tests check the first step, the last
  // one and the growth of the total.
  ProgressReporter progress{[this](const ProgressPayload& p) { sent.push_back(p); }};

  void SetUp() override { set_game_dir_override(dir.path()); }
  // The override outlives the fixture object, so it is cleared here to keep the next test from
  // seeing a deleted temporary folder.
  void TearDown() override { set_game_dir_override(std::nullopt); }

  fs::path mods() const { return dir / "instances/inst1/mods"; }

  // A version list whose one release has one primary file served here.
  void serve_project(const std::string& id, const std::string& file, Json deps = Json::array()) {
    // The content names the project, so a test can tell from the bytes on disk which project a jar
    // came from.
    std::string body = "jar of " + id;
    server.route("GET", "/files/" + file, [body](const Request&) { return Reply{200, body}; });
    // The beta comes first and has no files, so taking the first entry of the list would leave
    // nothing to download; the install works only if the release is preferred. The file has a size
    // but no hashes, so these projects also cover a download that has no digest to be compared
    // with.
    Json versions = Json::array(
        {Json{{"version_type", "beta"}, {"files", Json::array()}},
         Json{{"version_type", "release"},
              {"files", Json::array({Json{{"url", server.url() + "/files/" + file},
                                          {"filename", file},
                                          {"primary", true},
                                          {"size", body.size()}}})},
              {"dependencies", deps}}});
    server.route("GET", "/v2/project/" + id + "/version",
                 [versions](const Request&) { return Reply::json(dump_compact(versions)); });
  }
};

// A label must give both a loader and a game version. "Release 1.21.1" has no loader that takes
// mods, and "Fabric" has a loader but no version, so each ends in its own error.
TEST_F(InstallMods, LabelsWithoutLoaderOrVersionFailBeforeAnything) {
  struct Case {
    const char* label;
    const char* error;
  } cases[] = {
      {"Release 1.21.1", "В ванильную установку моды не ставятся — выберите установку с Fabric, Forge или NeoForge."},
      {"Fabric", "Не удалось определить версию игры из «Fabric»"},
  };
  for (const auto& c : cases) {
    auto r = install_mods(progress, {game_dir(), "inst1"}, std::nullopt, c.label, {{"Sodium", std::nullopt}});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.error);
  }
  // The label is checked first: no folder is created, no request is made and no progress is sent
  // when it is unusable.
  EXPECT_FALSE(fs::exists(dir / "instances"));
  EXPECT_EQ(server.request_count(), 0u);
  EXPECT_TRUE(sent.empty());
}

// An empty request list is a success, not an error, and still prepares the instance for later use.
TEST_F(InstallMods, EmptyListMakesTheFolderAndReportsDone) {
  auto r = install_mods(progress, {game_dir(), "inst1"}, std::string("My inst"), "Fabric 1.21.1", {});
  ASSERT_TRUE(r) << r.error();
  // Comparing the whole dump fixes the order of the keys as well as the values. The folder goes
  // through the JSON writer so that its path is escaped in the same way as in the report.
  EXPECT_EQ(write_install_report(*r).dump(),
            R"({"installed":[],"skipped":[],"modsDir":)" + Json(mods().string()).dump() + "}");
  EXPECT_TRUE(fs::is_directory(mods()));
  // The instance record is written even though no mod is installed: the name comes from the
  // optional title and the version is the label unchanged.
  auto inst = Json::parse(test::read_file(dir / "instances/inst1/instance.json"));
  EXPECT_EQ(inst["name"], "My inst");
  EXPECT_EQ(inst["version"], "Fabric 1.21.1");
  // With a total of 0 there is nothing to divide by, so the single step reports 100 percent
  // directly.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].to_json().dump(), R"({"stage":"mods","label":"Готово","percent":100,"current":0,"total":0})");
}

TEST_F(InstallMods, InstallsWithDependenciesAndSkips) {
  // The real answers: a search for the minimap and its version list, pointed at this server.
  auto search = Json::parse(test::read_file(std::string(OSTREL_FIXTURES) + "/content/modrinth-search.json"));
  std::swap(search["hits"][0], search["hits"][1]);  // the title match is no longer the first hit
  auto versions =
      Json::parse(test::read_file(std::string(OSTREL_FIXTURES) + "/content/modrinth-project-version.json"));
  const std::string jar = "minimap jar";
  // Each version is changed, not just the expected one, so the digests match whichever version the
  // code picks.
  for (auto& v : versions) {
    v["files"][0]["url"] = server.url() + "/files/" + v["files"][0]["filename"].get<std::string>();
    v["files"][0]["size"] = jar.size();
    // The published digests must match what is served: mods are checked against them.
    v["files"][0]["hashes"] = {{"sha1", sha1_hex(jar)}, {"sha512", sha512_hex(jar)}};
  }
  // Only this file name is served. If another version of the minimap were chosen, its download
  // would have no route and the test would fail.
  server.route("GET", "/files/xaerominimap-fabric-1.21.1-26.6.0.jar", [jar](const Request&) { return Reply{200, jar}; });
  server.route("GET", "/v2/project/1bokaNcj/version",
               [versions](const Request&) { return Reply::json(dump_compact(versions)); });
  serve_project("P7dR8mSH", "fabric-api.jar");
  serve_project("lib1", "lib.jar");
  serve_project("mod2", "mod2.jar", Json::array({Json{{"project_id", "lib1"}, {"dependency_type", "required"}}}));
  // Of these three entries only lib1 is queued. The optional one is left out, and the required one
  // that names a version but no project adds nothing either, which is why the final total is 12.
  serve_project("mod3", "mod3.jar",
                Json::array({Json{{"project_id", "lib1"}, {"dependency_type", "required"}},
                             Json{{"project_id", "opt"}, {"dependency_type", "optional"}},
                             Json{{"version_id", "v9"}, {"dependency_type", "required"}}}));
  // Three ways for a version list to fail. A 503 is reported with the server's error, while a 404
  // and an empty list both mean that there is no version for this loader and game version. None of
  // them stops the remaining requests.
  server.route("GET", "/v2/project/busy/version", [](const Request&) { return Reply::text("", 503); });
  server.route("GET", "/v2/project/gone/version", [](const Request&) { return Reply::text("", 404); });
  server.route("GET", "/v2/project/empty/version", [](const Request&) { return Reply::json("[]"); });
  server.route("GET", "/v2/search", [search](const Request& r) {
    // Matching on the name without "(fabric)" proves that the cleaned name is what gets searched.
    if (r.params.at("query") == "Xaero's Minimap") return Reply::json(dump_compact(search));
    // The wanted project is the second hit and has no title. Its slug "Fabric-API" equals "fabric
    // api" once case and the hyphen are disregarded, so it must win over the first hit.
    if (r.params.at("query") == "fabric api")
      return Reply::json(R"({"hits":[{"project_id":"zzz","slug":"other"},{"project_id":"P7dR8mSH","slug":"Fabric-API"}]})");
    return Reply::json(R"({"hits":[]})");
  });

  // Entries without a project id go through the search; the others go straight to the version
  // list. The last entry repeats the minimap by id after it was installed by name, and it must end
  // up in neither the installed nor the skipped list.
  std::vector<ModRequest> asked = {{"Xaero's Minimap (fabric)", std::nullopt},
                                   {"Nothing Such", std::nullopt},
                                   {"fabric api", std::nullopt},
                                   {"Mod Two", std::string("mod2")},
                                   {"Mod Three", std::string("mod3")},
                                   {"Busy", std::string("busy")},
                                   {"Gone", std::string("gone")},
                                   {"Empty", std::string("empty")},
                                   {"Minimap again", std::string("1bokaNcj")}};
  auto r = install_mods(progress, {game_dir(), "inst1"}, std::nullopt, "Fabric 1.21.1", asked);
  ASSERT_TRUE(r) << r.error();
  auto report = write_install_report(*r);
  // Requests keep the name the caller gave, even when it was cleaned for the search, while a
  // dependency is named by its project id. lib1 comes last because dependencies wait until the
  // requests are done, and it appears once although two mods need it.
  EXPECT_EQ(report["installed"].dump(),
            R"x([{"name":"Xaero's Minimap (fabric)","projectId":"1bokaNcj","file":"xaerominimap-fabric-1.21.1-26.6.0.jar","dependency":false},)x"
            R"({"name":"fabric api","projectId":"P7dR8mSH","file":"fabric-api.jar","dependency":false},)"
            R"({"name":"Mod Two","projectId":"mod2","file":"mod2.jar","dependency":false},)"
            R"({"name":"Mod Three","projectId":"mod3","file":"mod3.jar","dependency":false},)"
            R"({"name":"lib1","projectId":"lib1","file":"lib.jar","dependency":true}])");
  // Skips are listed in the order of the requests, each with the caller's name and its own reason.
  EXPECT_EQ(report["skipped"].dump(),
            R"([{"name":"Nothing Such","reason":"не найден на Modrinth"},)"
            R"({"name":"Busy","reason":"Modrinth: сервер )" + host_of(server.url()) + R"( ответил ошибкой 503"},)"
            R"({"name":"Gone","reason":"нет версии под fabric 1.21.1"},)"
            R"({"name":"Empty","reason":"нет версии под fabric 1.21.1"}])");
  EXPECT_EQ(test::read_file(mods() / "xaerominimap-fabric-1.21.1-26.6.0.jar"), jar);
  EXPECT_EQ(test::read_file(mods() / "lib.jar"), "jar of lib1");
  // The download is written under a ".part" name first, so nothing with that suffix may remain
  // after a success.
  EXPECT_FALSE(fs::exists(mods() / "lib.jar.part"));

  // One search for each of the three requests without an id; requests with an id and dependencies
  // cause none.
  auto searches = server.requests_to("/v2/search");
  ASSERT_EQ(searches.size(), 3u);
  // The raw query string is compared, so the order of the parameters and their encoding count: a
  // space becomes "+" and the apostrophe "%27".
  EXPECT_EQ(searches[0].query,
            "query=Xaero%27s+Minimap&facets=%5B%5B%22project_type%3Amod%22%5D%2C%5B%22categories%3Afabric%22%5D%2C%5B%22"
            "versions%3A1.21.1%22%5D%5D&limit=5");
  auto lists = server.requests_to("/v2/project/mod2/version");
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_EQ(lists[0].query, "loaders=%5B%22fabric%22%5D&game_versions=%5B%221.21.1%22%5D");
  // The library that two mods need is fetched once; the repeated minimap not again.
  EXPECT_EQ(server.requests_to("/v2/project/lib1/version").size(), 1u);
  EXPECT_EQ(server.requests_to("/v2/project/1bokaNcj/version").size(), 1u);

  // Nine requests, then three queued dependencies (the API, which "fabric api"
  // installed meanwhile, and the library twice): the total grows as they come.
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.front().label, "Поиск «Xaero's Minimap (fabric)» на Modrinth (1/9)…");
  // No item is finished yet, so current stays 0, but the percentage has already moved: 6 is about
  // half of one ninth (5.6). The label counts from 1 and current from 0.
  EXPECT_EQ(sent[1].to_json().dump(),
            R"({"stage":"mods","label":"Скачивание xaerominimap-fabric-1.21.1-26.6.0.jar (1/9)…","percent":6,"current":0,"total":9})");
  std::vector<std::string> late;
  // Current counts finished items, so values from 9 up belong to the queued dependencies; item 10
  // is sent with current 9. The closing step also has a current above 8 and is left out by its
  // label.
  for (const auto& p : sent)
    if (p.current >= 9 && p.label != "Готово") late.push_back(p.label);
  // A repeated project still uses up its step and its search label, but has no download label:
  // that holds for the API (10/12) and the second lib1 (12/12).
  EXPECT_EQ(late, (std::vector<std::string>{"Поиск «P7dR8mSH» на Modrinth (10/12)…", "Поиск «lib1» на Modrinth (11/12)…",
                                             "Скачивание lib.jar (11/12)…", "Поиск «lib1» на Modrinth (12/12)…"}));
  EXPECT_EQ(sent.back().to_json().dump(), R"({"stage":"mods","label":"Готово","percent":100,"current":12,"total":12})");
}

TEST_F(InstallMods, FileAddressesOnThePublishedCdnFollowTheMovedCdn) {
  // The real answer names cdn.modrinth.com; the moved CDN is this server.
  auto versions =
      Json::parse(test::read_file(std::string(OSTREL_FIXTURES) + "/content/modrinth-project-version.json"));
  const std::string jar = "minimap jar";
  // Only sizes and digests are adjusted to the served bytes. The url stays as published, since its
  // rewriting is what this test checks.
  for (auto& v : versions) {
    v["files"][0]["size"] = jar.size();
    v["files"][0]["hashes"] = {{"sha1", sha1_hex(jar)}, {"sha512", sha512_hex(jar)}};
    // Dependencies would be queued and need routes of their own, so they are removed to leave one
    // download.
    v.erase("dependencies");
  }
  const std::string published = versions[0]["files"][0]["url"];
  const std::string cdn = "https://cdn.modrinth.com";
  // The prefix must hold before it is cut off below; without this check a changed fixture would
  // give a meaningless path.
  ASSERT_EQ(published.rfind(cdn + "/", 0), 0u) << published;
  // The cut leaves the leading slash in place, so the rest serves directly as a route on the local
  // server.
  const std::string path = published.substr(cdn.size());
  server.route("GET", path, [jar](const Request&) { return Reply{200, jar}; });
  server.route("GET", "/v2/project/1bokaNcj/version",
               [versions](const Request&) { return Reply::json(dump_compact(versions)); });
  auto r = install_mods(progress, {game_dir(), "inst1"}, std::nullopt, "Fabric 1.21.1", {{"Minimap", std::string("1bokaNcj")}});
  ASSERT_TRUE(r) << r.error();
  EXPECT_TRUE(r->skipped.empty());
  EXPECT_EQ(test::read_file(mods() / versions[0]["files"][0]["filename"].get<std::string>()), jar);
  // The request arrived here under its original path, so only the host part of the address was
  // replaced.
  EXPECT_EQ(server.requests_to(path).size(), 1u);
}

TEST_F(InstallMods, AModWhoseDigestDiffersIsNotInstalled) {
  const std::string body = "tampered jar";
  server.route("GET", "/files/evil.jar", [body](const Request&) { return Reply{200, body}; });
  // The size agrees with the served body, so the digest is the only thing that can reject the
  // file. A sha1 without a sha512 is enough for the comparison.
  Json versions = Json::array({Json{{"version_type", "release"},
                                    {"files", Json::array({Json{{"url", server.url() + "/files/evil.jar"},
                                                                {"filename", "evil.jar"},
                                                                {"primary", true},
                                                                {"size", body.size()},
                                                                {"hashes", {{"sha1", sha1_hex("the real jar")}}}}})}}});
  server.route("GET", "/v2/project/evil/version",
               [versions](const Request&) { return Reply::json(dump_compact(versions)); });
  auto r = install_mods(progress, {game_dir(), "inst1"}, std::nullopt, "Fabric 1.21.1", {{"Evil", std::string("evil")}});
  // A failed download ends the whole command, unlike a failed version list, which only skips that
  // mod.
  ASSERT_FALSE(r.ok());
  // Named by its address, like any other download that never arrived.
  EXPECT_EQ(r.error(), "Не удалось скачать " + server.url() + "/files/evil.jar: файл не совпал с контрольной суммой");
  // Neither the final name nor the temporary one may remain, or a rejected jar could be loaded as
  // a mod.
  EXPECT_FALSE(fs::exists(mods() / "evil.jar"));
  EXPECT_FALSE(fs::exists(mods() / "evil.jar.part"));
}

// A 503 from the search is fatal, whereas the same status from a version list becomes a skip. The
// order of the requests matters here: the first has an id and installs without a search, and the
// second then fails.
TEST_F(InstallMods, SearchFailureEndsTheCommand) {
  server.route("GET", "/v2/search", [](const Request&) { return Reply::text("", 503); });
  serve_project("first", "first.jar");
  auto r = install_mods(progress, {game_dir(), "inst1"}, std::nullopt, "NeoForge 1.21.1",
                        {{"First", std::string("first")}, {"Second", std::nullopt}});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Modrinth: сервер " + host_of(server.url()) + " ответил ошибкой 503");
  // What was downloaded before stays.
  EXPECT_TRUE(fs::exists(mods() / "first.jar"));
  // The loader is sent in lower case although the label spells it "NeoForge".
  EXPECT_EQ(server.requests_to("/v2/project/first/version")[0].params.at("loaders"), R"(["neoforge"])");
}

}  // namespace
}  // namespace ostrel::modrinth
