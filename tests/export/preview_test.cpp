// The export preview: how an instance's files are grouped, sized and selected,
// which ones Modrinth knows, and the loader version read from the version folder.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/digest.h"
#include "core/game_dir.h"
#include "core/json.h"
#include "export/preview.h"
#include "support/https_server.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace ostrel::exporter {
namespace {

using test::Reply;
using test::Request;

// Runs export_preview on a real instance folder in a temporary game directory, with a local HTTPS
// server answering as the Modrinth API. Each test writes files through put, asks for the preview
// of inst1 and compares its JSON or error text. gtest builds a new fixture for each test, so
// folders, routes and request counts don't carry over. env must be declared after server because
// it is initialised from it, and TearDown drops the game directory override before dir is
// destroyed.
class Preview : public ::testing::Test {
 protected:
  test::TempDir dir;
  test::HttpsServer server;
  test::ScopedEnv env{server, {Service::ModrinthApi}};

  void SetUp() override { set_game_dir_override(dir.path()); }
  void TearDown() override { set_game_dir_override(std::nullopt); }
  fs::path inst() const { return dir / "instances/inst1"; }
  // The default content is one byte, which is where the size 1 in the expected rows comes from.
  void put(const std::string& rel, const std::string& content = "x") { test::write_file(inst() / rel, content); }
};

TEST_F(Preview, GroupsSelectsAndMarksTheFiles) {
  put("instance.json", R"({"name":"My Inst","version":"Fabric 1.21.1","loaderVersion":""})");
  put("Mods/known.jar", "known jar");
  put("Mods/off.jar.DISABLED", "off");
  // A folder inside Mods becomes a single row sized by its contents, so this file shows up only as
  // "Mods/sub" with 5 bytes.
  put("Mods/sub/inner.txt", "12345");
  put("resourcepacks/ostrel-skin/pack.mcmeta");
  // Differs only in case from the folder above, yet this one is listed and the lower-case one is
  // not: that exclusion is case-sensitive. Both can exist only on a case-sensitive file system.
  put("resourcepacks/Ostrel-Skin/pack.mcmeta", "ab");
  put("shaderpacks/s.zip", "shader");
  put("saves/World/level.dat", "lvl");
  put("saves/stray.txt");
  put("options.txt", "opts");
  put("config/a.toml", "cfg");
  put("servers.dat");
  put("downloads/x.bin");
  put(".cache/y");
  // A plain file called mods lands in group "other" with its 28 bytes, while the folder Mods still
  // counts as the mods group. The group therefore depends on being a folder, not just on the name.
  put("mods", "a file named like the folder");
  put("Logs/latest.log");
  put("ICON.png");
  put("hs_err_pid123.log");
  put("ostrel-launch.log");
  // The reply is keyed by SHA-1 and names one hash, so the other files asked about must come back
  // unmarked.
  server.route("POST", "/v2/version_files", [](const Request&) {
    return Reply::json(Json{{sha1_hex("known jar"), Json{{"id", "v1"}}}}.dump());
  });

  auto r = export_preview({game_dir(), "inst1"});
  ASSERT_TRUE(r) << r.error();
  auto j = r->to_json();
  EXPECT_EQ(j["name"], "My Inst");
  EXPECT_EQ(j["version"], "Fabric 1.21.1");
  EXPECT_EQ(j["loaderVersion"], "");
  std::vector<std::string> rows;
  // Each entry is flattened to one line, so a single comparison covers path, group, size, kind,
  // selection, mark and order together.
  for (const auto& e : j["entries"])
    rows.push_back(e["path"].get<std::string>() + " " + e["group"].get<std::string>() + " " +
                   std::to_string(e["size"].get<uint64_t>()) + (e["isDir"].get<bool>() ? " dir" : " file") +
                   (e["selected"].get<bool>() ? " on" : " off") + (e["modrinth"].get<bool>() ? " modrinth" : ""));
  // Paths are in byte order, capitals first, so "Mods" precedes "config". Left out entirely are
  // instance.json, the stray file in saves, the Logs folder, ICON.png and both root .log files.
  EXPECT_EQ(rows, (std::vector<std::string>{
                      ".cache other 1 dir off",
                      "Mods/known.jar mods 9 file on modrinth",
                      "Mods/off.jar.DISABLED mods 3 file off",
                      "Mods/sub mods 5 dir on",
                      "config config 3 dir on",
                      "downloads other 1 dir off",
                      "mods other 28 file on",
                      "options.txt options 4 file on",
                      "resourcepacks/Ostrel-Skin resourcepacks 2 dir on",
                      "saves/World saves 3 dir off",
                      "servers.dat other 1 file off",
                      "shaderpacks/s.zip shaderpacks 6 file on",
                  }));
  auto lookups = server.requests_to("/v2/version_files");
  ASSERT_EQ(lookups.size(), 1u);
  // One request carries all three hashes: the two jars directly in Mods and the shader zip.
  EXPECT_EQ(Json::parse(lookups[0].body)["hashes"].size(), 3u);  // the content files, not the folders

  // Modrinth unreachable: the same preview without marks.
  server.add_fault(test::Fault::answer("/v2/version_files", 500));
  auto offline = export_preview({game_dir(), "inst1"});
  ASSERT_TRUE(offline) << offline.error();
  for (const auto& e : offline->entries) EXPECT_FALSE(e.modrinth) << e.path;
}

TEST_F(Preview, NamesAndLoaderVersionsFromTheFiles) {
  // The loader version is cut out of these folder names: 0.16.5 stands before the game version for
  // Fabric, 47.3.0 after it for Forge.
  test::write_file(dir / "versions/fabric-loader-0.16.5-1.21.1/fabric-loader-0.16.5-1.21.1.json", "{}");
  test::write_file(dir / "versions/1.20.1-forge-47.3.0/1.20.1-forge-47.3.0.json", "{}");
  struct Case {
    const char* instance_json;
    const char* answer;
  } cases[] = {
      {"[]", R"({"name":"inst1","version":"","loaderVersion":null,"entries":[]})"},
      {R"({"version":"Release 1.21.1"})", R"({"name":"inst1","version":"Release 1.21.1","loaderVersion":null,"entries":[]})"},
      {R"({"name":"F","version":"Fabric 1.21.1"})", R"({"name":"F","version":"Fabric 1.21.1","loaderVersion":"0.16.5","entries":[]})"},
      {R"({"name":"G","version":"Forge 1.20.1"})", R"({"name":"G","version":"Forge 1.20.1","loaderVersion":"47.3.0","entries":[]})"},
      {R"({"name":"N","version":"NeoForge 1.21.1"})", R"({"name":"N","version":"NeoForge 1.21.1","loaderVersion":null,"entries":[]})"},
  };
  for (const auto& c : cases) {
    put("instance.json", c.instance_json);
    auto r = export_preview({game_dir(), "inst1"});
    ASSERT_TRUE(r) << r.error();
    // Comparing the dumped text also pins the key order and the difference between null and a
    // string. "[]" is valid JSON without fields, so the name falls back to the folder id.
    EXPECT_EQ(r->to_json().dump(), c.answer);
  }
  // These instances hold nothing but instance.json, so there is no hash to look up and Modrinth
  // must not be contacted.
  EXPECT_EQ(server.request_count(), 0u);
  auto missing = export_preview({game_dir(), "nothing"});
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with("Не удалось прочитать ")) << missing.error();
  // Unlike "[]", text that doesn't parse is an error, and it is worded differently from a file
  // that can't be read.
  put("instance.json", "{broken");
  auto broken = export_preview({game_dir(), "inst1"});
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().starts_with("Повреждён файл ")) << broken.error();
}

}  // namespace
}  // namespace ostrel::exporter
