// Installing a catalogue modpack from a local Modrinth: the version and file
// choice, the refusals, and a pack built here imported end to end with the
// cache left empty afterwards, whatever the import answered.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/digest.h"
#include "core/game_dir.h"
#include "core/json.h"
#include "export/project_install.h"
#include "install_fixtures.h"
#include "support/https_server.h"
#include "support/temp_dir.h"
#include "support/test_app.h"

namespace fs = std::filesystem;

namespace ostrel::exporter {
namespace {

using test::Reply;
using test::Request;

// Drives install_modpack_project against a local server that plays both the Modrinth API and its
// file host. pack_bytes builds an archive from an index and extra entries, serve publishes it as a
// project's version list plus a download, and the test then installs by project id. Results are
// checked on disk under the temporary game directory, in the returned JSON and in the requests the
// server recorded. Both tests finish by asking cache_empty whether the downloaded pack was cleaned
// up.
class ProjectInstall : public ::testing::Test {
 protected:
  test::TempDir dir;
  test::HttpsServer server;
  test::ScopedEnv env{server, {Service::ModrinthApi, Service::ModrinthCdn}};
  test::TestApp app;

  // The game directory is a subfolder, so built.zip, written directly in dir, stays outside the
  // tree the checks look at.
  void SetUp() override { set_game_dir_override(dir / "game"); }
  void TearDown() override { set_game_dir_override(std::nullopt); }

  // Serves `bytes` as the primary file `filename` of the project's versions.
  void serve(const std::string& project, const std::string& filename, const std::string& bytes,
             const std::string& type = "release", Json more_files = Json::array()) {
    // Size and SHA-1 are computed from the bytes that get served, so the download always agrees
    // with its description.
    Json files = Json::array({Json{{"url", server.url() + "/files/" + filename},
                                   {"filename", filename},
                                   {"primary", true},
                                   {"size", bytes.size()},
                                   {"hashes", {{"sha1", sha1_hex(bytes)}}}}});
    for (auto& f : more_files) files.push_back(f);
    // A second version without files follows the real one. Choosing it would leave nothing to
    // download, so a successful install shows the first was used.
    Json versions = Json::array({Json{{"version_type", type}, {"files", files}},
                                 Json{{"version_type", type}, {"files", Json::array()}}});
    // The handlers run after serve has returned, so they capture their data by value; references
    // to these locals would dangle.
    server.route("GET", "/v2/project/" + project + "/version",
                 [versions](const Request&) { return Reply::json(versions.dump()); });
    server.route("GET", "/files/" + filename, [bytes](const Request&) { return Reply::text(bytes); });
  }
  std::string pack_bytes(const Json& index, std::vector<std::pair<std::string, std::string>> entries = {}) {
    // The index is placed ahead of the other entries, so it is the first one in the archive.
    entries.insert(entries.begin(), {"modrinth.index.json", index.dump()});
    test::write_zip(dir / "built.zip", entries);
    return test::read_file(dir / "built.zip");
  }
  bool cache_empty() const {
    const fs::path cache = dir / "game/ostrel-cache";
    // A missing folder counts as empty because a refusal before any download may never create it.
    return !fs::exists(cache) || fs::is_empty(cache);
  }
};

TEST_F(ProjectInstall, ImportsThePackAndClearsTheCache) {
  const std::string jar = "mod jar";
  server.route("GET", "/data/mod.jar", [jar](const Request&) { return Reply::text(jar); });
  // The dependencies here are what the expected version text "Fabric 1.20.1" is made from.
  Json index{{"formatVersion", 1},
             {"game", "minecraft"},
             {"versionId", "2.0"},
             {"name", "Catalogue Pack"},
             {"files", Json::array({Json{{"path", "mods/mod.jar"},
                                         {"hashes", {{"sha1", sha1_hex(jar)}, {"sha512", sha512_hex(jar)}}},
                                         {"downloads", Json::array({server.url() + "/data/mod.jar"})},
                                         {"fileSize", jar.size()}}})},
             {"dependencies", {{"minecraft", "1.20.1"}, {"fabric-loader", "0.15.11"}}}};
  // Only betas, with an upper-case extension: the first one is taken.
  serve("cpack", "Catalogue.MRPACK", pack_bytes(index, {{"overrides/config/x.txt", "X"}}), "beta");

  auto r = install_modpack_project(app.app(), game_dir(), "cpack");
  ASSERT_TRUE(r) << r.error();
  auto j = mrpack::write_import_result(*r);
  EXPECT_EQ(j["name"], "Catalogue Pack");
  EXPECT_EQ(j["version"], "Fabric 1.20.1");
  // Two files reach the instance, but only mod.jar from the index is counted; config/x.txt comes
  // from the overrides.
  EXPECT_EQ(j["files"], 1);
  // The folder is found through the returned id, so the test doesn't assume how a pack name turns
  // into a folder name.
  const fs::path made = dir / "game/instances" / r->instance_id;
  EXPECT_EQ(test::read_file(made / "mods/mod.jar"), jar);
  // The "overrides/" prefix is stripped, so the entry lands in config directly under the instance.
  EXPECT_EQ(test::read_file(made / "config/x.txt"), "X");
  EXPECT_TRUE(cache_empty());
  EXPECT_FALSE(app.events("import-progress").empty());
  // The version list is requested without a query, so no loader or game version filter narrows it.
  EXPECT_TRUE(server.requests_to("/v2/project/cpack/version")[0].query.empty());
}

TEST_F(ProjectInstall, RefusalsAndAFailedImport) {
  // The primary file is a .zip and a .mrpack sits beside it as an extra. The install is still
  // refused, so the extra file is not used as a substitute.
  serve("zipped", "pack.zip", "zip", "release",
        Json::array({Json{{"url", server.url() + "/files/p.mrpack"}, {"filename", "p.mrpack"},
                          {"hashes", {{"sha1", "00"}}}}}));
  // This index has a format version and nothing else, so the pack is served and downloaded
  // normally and fails only once it is imported.
  serve("broken", "broken.mrpack", pack_bytes(Json{{"formatVersion", 1}}));
  server.route("GET", "/v2/project/none/version", [](const Request&) { return Reply::json("[]"); });
  server.route("GET", "/v2/project/nofile/version",
               [](const Request&) { return Reply::json(R"([{"version_type":"release","files":[]}])"); });
  struct Case {
    const char* project;
    const char* error;  // the start of the text
  } cases[] = {
      {"a/b", "Некорректный id проекта"},
      {"none", "У сборки нет опубликованных версий"},
      {"nofile", "у версии нет файла"},
      {"zipped", "У этой сборки нет файла .mrpack"},
      {"broken", ""},
  };
  for (const auto& c : cases) {
    auto r = install_modpack_project(app.app(), game_dir(), c.project);
    ASSERT_FALSE(r) << c.project;
    EXPECT_TRUE(r.error().starts_with(c.error)) << r.error();
  }
  // Exactly one download proves the broken pack got past the version and file choice. Without it
  // the empty cache below would say nothing about cleaning up after a failed import.
  EXPECT_EQ(server.requests_to("/files/broken.mrpack").size(), 1u);
  EXPECT_TRUE(cache_empty());
  // No refusal and no failed import may leave even the instances folder behind.
  EXPECT_FALSE(fs::exists(dir / "game/instances")) ;
}

}  // namespace
}  // namespace ostrel::exporter
