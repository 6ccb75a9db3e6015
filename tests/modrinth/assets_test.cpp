// Resource and shader packs from a local Modrinth: which version is taken, the
// checks that refuse before any request, and the download with its SHA-1.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/digest.h"
#include "core/game_dir.h"
#include "core/http.h"
#include "core/json.h"
#include "modrinth/assets.h"
#include "modrinth/versions.h"
#include "support/https_server.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace ostrel::modrinth {
namespace {

using test::HttpsServer;
using test::Reply;
using test::Request;
using test::ScopedEnv;

// For shaders the order is a release listing iris, then any release, then the first entry. For
// other packs the loaders are ignored, so the first release wins and the first entry is the
// fallback. That fallback does not look at the entry's shape: in [3, beta] the number 3 is picked.
TEST(PickAssetVersion, IrisReleaseFirstThenAnyReleaseThenTheFirst) {
  struct Case {
    const char* versions;
    bool shader;
    int picked;  // index, or -1 for none
  } cases[] = {
      {R"([{"version_type":"beta","loaders":["iris"]},{"version_type":"release","loaders":["optifine"]},)"
       R"({"version_type":"release","loaders":["iris"]}])",
       true, 2},
      {R"([{"version_type":"beta","loaders":["iris"]},{"version_type":"release","loaders":["optifine"]}])", true, 1},
      {R"([{"version_type":"release","loaders":[7,"Iris"]}])", true, 0},
      {R"([{"version_type":"release"},{"version_type":"release","loaders":["iris"]}])", true, 1},
      {R"([{"version_type":"beta","loaders":["iris"]},{"version_type":"alpha"}])", true, 0},
      {R"([{"version_type":"beta"},{"version_type":"release","loaders":["minecraft"]}])", false, 1},
      {R"([3,{"version_type":"beta"}])", false, 0},
      {R"([])", false, -1},
  };
  for (const auto& c : cases) {
    Json v = Json::parse(c.versions);
    const Json* got = pick_asset_version(v, c.shader);
    // The index comes from pointer distance, so the function must return a pointer into v itself
    // and not into a copy. A null result skips the subtraction, which also keeps &v[0] from being
    // evaluated on the empty list.
    int idx = got ? static_cast<int>(got - &v[0]) : -1;
    EXPECT_EQ(idx, c.picked) << c.versions;
  }
}

TEST(ModrinthPrimaryFile, NeedsAPlainNameAnAddressAndASha1) {
  struct Case {
    const char* version;
    const char* file;  // "filename sha1 size", or "" for none
  } cases[] = {
      {R"({"files":[{"url":"u","filename":"a.zip","hashes":{"sha1":"AB"}},)"
       R"({"url":"u","filename":"b.zip","primary":true,"size":4,"hashes":{"sha1":"cd"}}]})",
       "b.zip cd 4"},
      {R"({"files":[{"url":"u","filename":"a.zip","size":-2,"hashes":{"sha1":"AB"}}]})", "a.zip ab -"},
      {R"({"files":[{"url":"u","filename":"a.zip","hashes":{}}]})", ""},
      {R"({"files":[{"url":"u","filename":"x..zip","hashes":{"sha1":"ab"}}]})", ""},
      {R"({"files":[{"url":"u","filename":"d\\a.zip","hashes":{"sha1":"ab"}}]})", ""},
      // Names that would break the lines of the files they are written into, or name no file.
      {R"({"files":[{"url":"u","filename":"a\nenableShaders=false.zip","hashes":{"sha1":"ab"}}]})", ""},
      {R"({"files":[{"url":"u","filename":"a\u0000.zip","hashes":{"sha1":"ab"}}]})", ""},
      {R"({"files":[{"url":"u","filename":"a\u007f.zip","hashes":{"sha1":"ab"}}]})", ""},
      {R"({"files":[{"url":"u","filename":".","hashes":{"sha1":"ab"}}]})", ""},
      {R"({"files":[{"url":"u","filename":"..","hashes":{"sha1":"ab"}}]})", ""},
      {R"({"files":[{"url":"u","filename":"","hashes":{"sha1":"ab"}}]})", ""},
      {R"({"files":[]})", ""},
  };
  for (const auto& c : cases) {
    auto f = modrinth_primary_file(Json::parse(c.version));
    // A size that is missing or negative, such as -2, comes back as no value and prints as "-",
    // which keeps it apart from a real size of 0.
    std::string got = f ? f->filename + " " + f->sha1 + " " + (f->size ? std::to_string(*f->size) : "-") : "";
    EXPECT_EQ(got, c.file) << c.version;
  }
}

// Runs install_asset against a local HTTPS server that takes the place of the Modrinth API and its
// file host, with a temporary folder as the game folder. A test routes the version list and the
// file itself, so a path it leaves unrouted cannot deliver a pack.
class InstallAsset : public ::testing::Test {
 protected:
  test::TempDir dir;
  HttpsServer server;
  // Must stay declared after server: members are built in declaration order, and this one is built
  // from the server.
  ScopedEnv env{server, {Service::ModrinthApi, Service::ModrinthCdn}};
  const std::string pack = "shader pack bytes";

  // The override is set outside the fixture object, so TearDown has to clear it. Otherwise a later
  // test would be pointed at this test's temporary folder.
  void SetUp() override { set_game_dir_override(dir.path()); }
  void TearDown() override { set_game_dir_override(std::nullopt); }

  // Builds one catalogue entry with one primary file. The SHA-1 is a parameter so that a test can
  // give a wrong one, while the size always matches pack, which leaves the digest as the sole
  // mismatch. The version number joins type and file, for example "release-Shader.zip".
  Json version(const std::string& type, Json loaders, const std::string& file, const std::string& sha1) {
    return Json{{"version_type", type},
                {"version_number", type + "-" + file},
                {"loaders", std::move(loaders)},
                {"files", Json::array({Json{{"url", server.url() + "/files/" + file},
                                            {"filename", file},
                                            {"primary", true},
                                            {"size", pack.size()},
                                            {"hashes", {{"sha1", sha1}}}}})}};
  }
};

// The kind must match exactly, so "Shader" with a capital fails. The label must contain a game
// version, and the project id may not be empty or hold a space, dot or slash, since it becomes
// part of the request path.
TEST_F(InstallAsset, RefusesBeforeAnyRequest) {
  struct Case {
    const char* label;
    const char* project;
    const char* kind;
    const char* error;
  } cases[] = {
      {"Fabric 1.21.1", "abc", "shaderpack", "Неизвестный тип проекта"},
      {"Fabric 1.21.1", "abc", "Shader", "Неизвестный тип проекта"},
      {"Fabric 1.21.1", "abc", "mod", "Неизвестный тип проекта"},
      {"Fabric", "abc", "shader", "Не удалось определить версию игры установки"},
      {"Release 1.21.1", "a b", "resourcepack", "Некорректный id проекта"},
      {"Release 1.21.1", "a.b", "resourcepack", "Некорректный id проекта"},
      {"Release 1.21.1", "../x", "resourcepack", "Некорректный id проекта"},
      {"Release 1.21.1", "", "resourcepack", "Некорректный id проекта"},
  };
  for (const auto& c : cases) {
    auto r = install_asset({game_dir(), "inst1"}, c.label, c.project, c.kind);
    ASSERT_FALSE(r) << c.kind;
    EXPECT_EQ(r.error(), c.error) << c.label << " " << c.project << " " << c.kind;
  }
  // The log is not cleared between the cases, so zero covers all of them together. The missing
  // instances folder shows that a refusal leaves nothing on disk either.
  EXPECT_EQ(server.request_count(), 0u);
  EXPECT_FALSE(fs::exists(dir / "instances"));
}

TEST_F(InstallAsset, InstallsTheIrisReleaseForTheGameVersion) {
  // The three entries share the same bytes and digest, so the file name alone tells which was
  // chosen. Only Shader.zip gets a file route, and picking another entry would fail the install.
  Json versions = Json::array({version("beta", {"iris"}, "beta.zip", sha1_hex(pack)),
                               version("release", {"optifine"}, "optifine.zip", sha1_hex(pack)),
                               version("release", {"iris"}, "Shader.zip", sha1_hex(pack))});
  server.route("GET", "/v2/project/shady/version", [versions](const Request&) { return Reply::json(versions.dump()); });
  server.route("GET", "/files/Shader.zip", [this](const Request&) { return Reply::text(pack); });

  // Both rounds must give the same answer. The version list is asked for each time, but the file
  // is downloaded once, because the second round finds it already in place.
  for (int round = 0; round < 2; ++round) {
    auto r = install_asset({game_dir(), "inst1"}, "Fabric 1.21.1", "shady", "shader");
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->to_json().dump(), R"({"file":"Shader.zip","version":"release-Shader.zip"})");
  }
  EXPECT_EQ(test::read_file(dir / "instances/inst1/shaderpacks/Shader.zip"), pack);
  // The second install found the file in place and downloaded nothing.
  EXPECT_EQ(server.requests_to("/files/Shader.zip").size(), 1u);
  auto lists = server.requests_to("/v2/project/shady/version");
  ASSERT_EQ(lists.size(), 2u);
  // Decoded, the query is game_versions=["1.21.1"], taken from the label "Fabric 1.21.1". The
  // loader is not sent as a filter, so the preference for iris is applied to the answer
  // afterwards.
  EXPECT_EQ(lists[0].query, "game_versions=%5B%221.21.1%22%5D");
  EXPECT_FALSE(fs::exists(dir / "instances/inst1/options.txt"));
}

TEST_F(InstallAsset, AnswersTheCatalogueFailures) {
  Json no_number = Json::array({version("release", Json::array(), "pack.zip", sha1_hex(pack))});
  // A missing version number does not stop the install; the result then carries an empty version.
  no_number[0].erase("version_number");
  // The digest belongs to other bytes while the declared size is right, so the download succeeds
  // and the mismatch shows when the SHA-1 is compared.
  Json bad_digest = Json::array({version("release", Json::array(), "pack.zip", sha1_hex("other"))});
  Json unsafe = Json::array({version("release", Json::array(), "pack.zip", sha1_hex(pack))});
  unsafe[0]["files"][0]["filename"] = "../pack.zip";
  server.route("GET", "/v2/project/plain/version", [no_number](const Request&) { return Reply::json(no_number.dump()); });
  server.route("GET", "/v2/project/bad/version", [bad_digest](const Request&) { return Reply::json(bad_digest.dump()); });
  server.route("GET", "/v2/project/unsafe/version", [unsafe](const Request&) { return Reply::json(unsafe.dump()); });
  server.route("GET", "/v2/project/none/version", [](const Request&) { return Reply::json("[]"); });
  server.route("GET", "/v2/project/busy/version", [](const Request&) { return Reply::text("", 503); });
  server.route("GET", "/v2/project/odd/version", [](const Request&) { return Reply::json("{}"); });
  server.route("GET", "/files/pack.zip", [this](const Request&) { return Reply::text(pack); });

  // The working case goes into inst1 and the failing ones into inst2. Sharing a folder would leave
  // this pack.zip where the checks at the end expect no file.
  auto ok = install_asset({game_dir(), "inst1"}, "Release 1.20.1", "plain", "resourcepack");
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(ok->to_json().dump(), R"({"file":"pack.zip","version":""})");
  EXPECT_EQ(test::read_file(dir / "instances/inst1/resourcepacks/pack.zip"), pack);

  struct Case {
    const char* project;
    std::string error;
  } cases[] = {
      {"none", "нет версии под Minecraft 1.20.1"},
      {"busy", "Modrinth: сервер " + host_of(server.url()) + " ответил ошибкой 503"},
      {"unsafe", "у версии нет файла"},
  };
  for (const auto& c : cases) {
    auto r = install_asset({game_dir(), "inst2"}, "Release 1.20.1", c.project, "resourcepack");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.error);
  }
  // An object where a list belongs is valid JSON but a wrong answer. The check holds just the
  // "Modrinth: " prefix, leaving the rest of the message free to change.
  auto odd = install_asset({game_dir(), "inst2"}, "Release 1.20.1", "odd", "resourcepack");
  ASSERT_FALSE(odd);
  EXPECT_TRUE(odd.error().starts_with("Modrinth: ")) << odd.error();
  auto bad = install_asset({game_dir(), "inst2"}, "Release 1.20.1", "bad", "resourcepack");
  ASSERT_FALSE(bad);
  EXPECT_FALSE(fs::exists(dir / "instances/inst2/resourcepacks/pack.zip"));
  // Neither the final name nor the partial download may remain, or a later install could come
  // across bytes that failed the check.
  EXPECT_FALSE(fs::exists(dir / "instances/inst2/resourcepacks/pack.zip.part"));
}

// The file address comes from the catalogue: only its file hosts are fetched
// from, and a redirect may not lead away from them.
TEST_F(InstallAsset, FilesComeOnlyFromTheCatalogueHosts) {
  // The same server and port under another host name. It would answer, so a refusal has to come
  // from comparing hosts and not from a failed connection.
  const std::string elsewhere = "https://localhost:" + std::to_string(server.port());
  server.route("GET", "/files/pack.zip", [this](const Request&) { return Reply::text(pack); });
  server.route("GET", "/files/away.zip", [&](const Request&) { return Reply::redirect(elsewhere + "/files/pack.zip"); });
  struct Case {
    const char* project;
    std::string url;
    std::string error;
  };
  // In the userinfo row everything before the @ is user information and the real host is
  // localhost, so comparing only the start of the address would let it through. The away row
  // starts on an allowed host and leaves it by redirect, hence its different message, which names
  // the target.
  const Case cases[] = {
      {"other", elsewhere + "/files/pack.zip", "pack.zip скачивается с недопустимого сайта"},
      {"userinfo", server.url() + "@localhost/files/pack.zip", "pack.zip скачивается с недопустимого сайта"},
      {"away", server.url() + "/files/away.zip",
       "не скачался (переадресация вне разрешённых сайтов: " + elsewhere + "/files/pack.zip)"},
  };
  for (const auto& c : cases) {
    // Name, size and digest are all correct here, so the address is the one thing that can cause a
    // refusal.
    Json v = Json::array({version("release", Json::array(), "pack.zip", sha1_hex(pack))});
    v[0]["files"][0]["url"] = c.url;
    server.route("GET", std::string("/v2/project/") + c.project + "/version",
                 [v](const Request&) { return Reply::json(v.dump()); });
    // Each row checks its own requests. In the away row /files/away.zip is requested, but the
    // redirect must not be followed to pack.zip.
    server.clear_log();
    auto r = install_asset({game_dir(), "inst3"}, "Release 1.20.1", c.project, "resourcepack");
    ASSERT_FALSE(r) << c.project;
    EXPECT_EQ(r.error(), c.error) << c.project;
    EXPECT_TRUE(server.requests_to("/files/pack.zip").empty()) << c.project;
    EXPECT_FALSE(fs::exists(dir / "instances/inst3/resourcepacks/pack.zip")) << c.project;
  }
}

}  // namespace
}  // namespace ostrel::modrinth
