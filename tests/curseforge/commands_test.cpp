// The three commands through the real program: argument decoding, the answer
// shapes, and the key staying out of everything the program prints.
#include <gtest/gtest.h>

#include "core/digest.h"
#include "support/https_server.h"
#include "support/run_ostrel.h"
#include "support/temp_dir.h"

namespace ostrel::curseforge {
namespace {

using test::HttpsServer;
using test::Reply;
using test::Request;

// Runs a search, an install and a refused pack with one environment, then looks for the key in the
// output of all three.
TEST(Commands, AnswerAndNeverShowTheKey) {
  HttpsServer server;
  test::TempDir home;
  const std::string key = "k-3f9a-secret";
  auto e = server.env({Service::CurseForgeApi, Service::ForgeCdnEdge});
  // Keeps the child program's home and configuration inside the temporary directory.
  e["HOME"] = home.path().string();
  e["XDG_CONFIG_HOME"] = (home / "config").string();
  e["CURSEFORGE_API_KEY"] = key;
  server.route("GET", "/v1/mods/search", [](const Request&) {
    return Reply::json(R"({"data":[{"id":3,"name":"A"}],"pagination":{"totalCount":1}})");
  });
  server.route("GET", "/v1/mods/5/files", [&](const Request&) {
    // The digest is taken from the same "A" that the /f/a.jar route serves, so the download passes
    // its checksum. The local address is accepted as a file host because the environment above
    // maps the edge host to this server.
    return Reply::json(dump_compact(Json{{"data", Json::array({Json{{"id", 50}, {"fileName", "a.jar"},
                                                                    {"downloadUrl", server.url() + "/f/a.jar"},
                                                                    {"hashes", Json::array({{{"algo", 1}, {"value", sha1_hex("A")}}})}}})}}));
  });
  server.route("GET", "/f/a.jar", [](const Request&) { return Reply::text("A"); });
  server.route("GET", "/v1/mods/6", [](const Request&) { return Reply::text("", 403); });

  auto search = test::invoke("search_curseforge", R"({"query":{"query":"a","projectType":"mod"}})", e);
  ASSERT_EQ(search.exit_code, 0) << search.out << search.err;
  EXPECT_EQ(dump_compact(search.answer()["hits"][0]["source"]), R"("cf")");
  EXPECT_EQ(search.answer()["total"], 1);

  auto install = test::invoke("install_curseforge",
                              R"({"instanceId":"i1","instanceName":"I","version":"Forge 1.20.1","projectId":"5","kind":"mod"})", e);
  ASSERT_EQ(install.exit_code, 0) << install.out << install.err;
  EXPECT_EQ(install.answer()["installed"][0]["file"], "a.jar");
  // The folder is read from the answer, so the check follows the path the program reports.
  const std::string mods = install.answer()["modsDir"].get<std::string>();
  EXPECT_EQ(test::read_file(std::filesystem::path(mods) / "a.jar"), "A");

  // The file listing of project 6 answers 403. The command then exits with 1 and puts the error
  // text on standard output.
  auto pack = test::invoke("install_curseforge_modpack", R"({"projectId":"6"})", e);
  EXPECT_EQ(pack.exit_code, 1);
  EXPECT_NE(pack.out.find("CurseForge отклонил запрос лаунчера (403)"), std::string::npos) << pack.out;

  // The failed run is included because error texts are built on another path than answers.
  for (const auto* run : {&search, &install, &pack}) {
    EXPECT_EQ(run->out.find(key), std::string::npos);
    EXPECT_EQ(run->err.find(key), std::string::npos);
  }
}

}  // namespace
}  // namespace ostrel::curseforge
