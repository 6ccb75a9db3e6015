// The CurseForge pack import from end to end against a local API and file
// host, with the real FlatMode manifest: blocked files are listed, refused
// packs leave neither an instance nor the cached archive behind.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>

#include "core/digest.h"
#include "core/game_dir.h"
#include "core/instance_json.h"
#include "core/png.h"
#include "curseforge/modpack.h"
#include "install_fixtures.h"
#include "mrpack/folder_reads.h"
#include "support/https_server.h"
#include "support/temp_dir.h"
#include "support/test_app.h"

namespace fs = std::filesystem;

namespace ostrel::curseforge {
namespace {

using test::HttpsServer;
using test::Reply;
using test::Request;
using test::ScopedEnv;

// Fixture for installs against one local server that plays the API, the file host and the pack's
// own download. The route handlers capture this fixture and read its fields when a request comes
// in, not when the route is set. A test can therefore change archive, left_out, renamed, extra,
// file_base or logo after SetUp, or between two installs, and the next answer follows the change.
class PackImport : public ::testing::Test {
 protected:
  test::TempDir tmp;
  HttpsServer server;
  // Declared after server because it is built from it: the four listed services are pointed at the
  // local host.
  ScopedEnv env{server, {Service::CurseForgeApi, Service::ForgeCdnEdge, Service::ForgeCdnMediaFilez,
                         Service::ForgeCdnMedia}};
  test::TestApp app;
  std::string manifest = test::read_file(fs::path(OSTREL_FIXTURES) / "content/curseforge-manifest.json");
  std::string archive;
  // Filled from the manifest in SetUp. A test that puts other files in its manifest must add their
  // pairs here too, because the bulk answer takes modId from this map and an unknown id would come
  // out as project 0.
  std::map<uint64_t, uint64_t> project_of;  // file id -> project id
  // The bulk answer gives this file no downloadUrl, which is what makes the import list it as
  // blocked instead of fetching it.
  const uint64_t blocked_file = 3488820;    // of project 394468
  const uint64_t pack_file_project = 421493; // a resource pack
  // Other projects are answered without a name, so the error texts show both forms: the name in
  // quotes, and the bare project number.
  const uint64_t named_project = 847068;     // the only project the "/mods" answer names
  std::set<uint64_t> left_out;               // file ids the bulk file answer leaves out
  // Only fileName changes. The hash and the downloadUrl are still built from the usual f<id>.jar,
  // so a refusal comes from the name alone.
  std::map<uint64_t, std::string> renamed;   // file id -> the fileName the bulk answer gives
  std::vector<Json> extra;                   // entries the bulk file answer adds after the asked ones
  std::string file_base;                     // where the answers say files are; this server when empty
  // Two by two pixels at four bytes each make the 16 bytes, all of value 90. It has to be a real
  // PNG, since the import drops a logo that is no picture.
  std::string logo = encode_png(Image{2, 2, std::vector<uint8_t>(16, 90)}).value();  // the project's picture

  void SetUp() override {
    // The value itself is never compared. The first test only checks which requests carry the
    // x-api-key header.
    env.set("CURSEFORGE_API_KEY", "the-key");
    // The override outlives a single test object, so TearDown clears it again. Otherwise the next
    // test would start with a folder from this one.
    set_game_dir_override(tmp / "game");
    const Json m = Json::parse(manifest);
    for (const auto& f : m["files"]) project_of[f["fileID"]] = f["projectID"];
    server.route("GET", "/v1/mods/900", [this](const Request&) {
      // The logo address follows file_base like the pack's files do, while the address of pack.zip
      // below stays on this server.
      const std::string base = file_base.empty() ? server.url() : file_base;
      return Reply::json(dump_compact(Json{{"data", {{"name", "Project"}, {"logo", {{"thumbnailUrl", base + "/files/logo.png"}}}}}}));
    });
    server.route("GET", "/v1/mods/900/files", [this](const Request&) {
      // The SHA-1 is taken from archive at the time of the request, so it matches whatever
      // make_archive stored last. The entry uses algo 1 for SHA-1, as do the file entries below.
      return Reply::json(dump_compact(Json{{"data", Json::array({Json{{"id", 1}, {"fileName", "FlatMode-1.0.zip"},
                                                                     {"downloadUrl", server.url() + "/pack.zip"},
                                                                     {"hashes", Json::array({{{"algo", 1}, {"value", sha1_hex(archive)}}})}}})}}));
    });
    server.route("GET", "/pack.zip", [this](const Request&) { return Reply::text(archive); });
    server.route("POST", "/v1/mods", [this](const Request& r) {
      Json data = Json::array();
      const Json body = Json::parse(r.body);
      for (uint64_t id : body["modIds"]) {
        // The blocked list builds its links from this address: for project 394468 and file 3488820
        // the expected link is this text followed by /files/3488820.
        Json p{{"id", id}, {"links", {{"websiteUrl", "https://www.curseforge.com/minecraft/p" + std::to_string(id)}}}};
        // Class 12 sends the project's file to resourcepacks. The others have no classId and the
        // tests find their files in mods.
        if (id == pack_file_project) p["classId"] = 12;
        if (id == named_project) p["name"] = "Named Mod";
        data.push_back(p);
      }
      return Reply::json(dump_compact(Json{{"data", data}}));
    });
    server.route("POST", "/v1/mods/files", [this](const Request& r) {
      Json data = Json::array();
      const Json body = Json::parse(r.body);
      for (uint64_t id : body["fileIds"]) {
        // Skipped without any sign of it in the answer, so the import has to notice the gap by
        // comparing with what it asked for.
        if (left_out.count(id)) continue;
        std::string name = "f" + std::to_string(id) + ".jar";
        // The hash is that of the text "content of " plus the name, exactly what the /files/ route
        // serves, so a download passes its check without any stored files.
        Json f{{"id", id}, {"modId", project_of[id]}, {"fileName", renamed.count(id) ? renamed[id] : name},
               {"hashes", Json::array({{{"algo", 1}, {"value", sha1_hex("content of " + name)}}})}};
        // Ids from 10000 to 19999 get no address either. The slice test uses them to have hundreds
        // of files in a pack without downloading one.
        if (id != blocked_file && (id < 10000 || id >= 20000))
          f["downloadUrl"] = (file_base.empty() ? server.url() : file_base) + "/files/" + name;
        data.push_back(f);
      }
      // Added to the answer of every slice, and after the asked entries, so an extra entry that
      // repeats an asked id always comes second.
      for (const auto& e : extra) data.push_back(e);
      return Reply::json(dump_compact(Json{{"data", data}}));
    });
    server.route("GET", "/files/(.+)", [this](const Request& r) {
      // Capture 0 is the part in brackets, the bare file name, not the whole path.
      return Reply::text(r.captures.at(0) == "logo.png" ? logo : "content of " + r.captures.at(0));
    });
  }
  void TearDown() override { set_game_dir_override(std::nullopt); }

  // Packs manifest.json first and then the given entries, and keeps the bytes in archive for the
  // /pack.zip route. The zip is built beside the game folder, not in it, so it counts neither as
  // an instance nor as a cached file.
  void make_archive(const std::string& manifest_text, std::vector<std::pair<std::string, std::string>> more = {}) {
    more.insert(more.begin(), {"manifest.json", manifest_text});
    fs::path p = tmp / "build.zip";
    test::write_zip(p, more);
    archive = test::read_file(p);
  }
  // Counts every direct entry, so a stray file written next to the instances shows up as well. A
  // missing folder is answered first because the directory iterator would throw on it.
  size_t instance_count() const {
    fs::path dir = tmp / "game/instances";
    if (!fs::exists(dir)) return 0;
    return static_cast<size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
  }
  // A cache folder that was never made counts as empty. The existence check has to come first,
  // since is_empty throws on a missing path.
  bool cache_empty() const {
    fs::path dir = tmp / "game/ostrel-cache";
    return !fs::exists(dir) || fs::is_empty(dir);
  }
};

// The manifest has 25 files: 24 are downloaded and one is blocked. Of the three added entries two
// lie below overrides, hence "overrides":2, and other/x.txt must not reach the instance.
TEST_F(PackImport, PackBecomesAnInstanceWithBlockedFilesListed) {
  make_archive(manifest, {{"overrides/config/a.txt", "A"}, {"overrides/options.txt", "o"}, {"other/x.txt", "x"}});
  auto r = install_curseforge_modpack(app.app(), game_dir(), "900");
  ASSERT_TRUE(r) << r.error();
  const std::string id = r->result.instance_id;
  const fs::path dir = tmp / "game/instances" / id;
  // Compared as one text, so the order of the keys is held as well as their values. The icon path
  // goes through Json to get the same quoting and escaping as in the answer.
  EXPECT_EQ(r->to_json().dump(),
            R"({"instanceId":")" + id +
                R"(","name":"FlatMode","version":"Fabric 1.19.4","loaderVersion":"0.14.20","files":24,"serverOnly":0,)"
                R"("overrides":2,"icon":)" + Json((dir / "icon.png").string()).dump() +
                R"(,"blocked":[{"name":"mods/f3488820.jar","url":"https://www.curseforge.com/minecraft/p394468/files/3488820"}]})");
  EXPECT_EQ(test::read_file(dir / "mods/f4479220.jar"), "content of f4479220.jar");
  // This file belongs to project 421493, the one answered with class 12, so it lands in
  // resourcepacks although its name ends in .jar.
  EXPECT_EQ(test::read_file(dir / "resourcepacks/f4413594.jar"), "content of f4413594.jar");
  EXPECT_EQ(test::read_file(dir / "config/a.txt"), "A");
  EXPECT_FALSE(fs::exists(dir / "other"));
  EXPECT_FALSE(fs::exists(dir / "mods/f3488820.jar"));
  EXPECT_TRUE(cache_empty());
  auto inst = Json::parse(test::read_file(dir / "instance.json"));
  EXPECT_EQ(dump_compact(inst["pack"]), R"({"name":"FlatMode","projectId":900,"source":"curseforge","version":"1.0"})");
  EXPECT_EQ(inst["loaderVersion"], "0.14.20");
  EXPECT_EQ(inst["id"], id);
  for (const auto& req : server.requests()) {
    // rfind with position 0 matches only at the start, so this tells API paths from downloads. The
    // key must be on all of the first kind and on none of the second: the file host has no
    // business with it.
    bool api = req.path.rfind("/v1/", 0) == 0;
    EXPECT_EQ(req.header("x-api-key").has_value(), api) << req.path;
  }
  auto events = app.events("import-progress");
  // Stops the test before the indexing below: events.size() - 3 is unsigned and would wrap around
  // on a shorter list.
  ASSERT_GE(events.size(), 6u);
  EXPECT_EQ(events[0].raw, R"({"stage":"read","label":"Скачивание сборки с CurseForge…","percent":1,"current":0,"total":0})");
  EXPECT_EQ(events[1].raw, R"({"stage":"read","label":"Чтение сборки…","percent":4,"current":0,"total":0})");
  // The total is 24 and not 25, because the blocked file is never downloaded. The files stage runs
  // from 6 percent at 0/24 to 90 percent at 24/24.
  EXPECT_EQ(events[2].raw, R"({"stage":"files","label":"Скачивание файлов сборки (0/24)…","percent":6,"current":0,"total":24})");
  EXPECT_EQ(events[events.size() - 3].raw,
            R"({"stage":"files","label":"Скачивание файлов сборки (24/24)…","percent":90,"current":24,"total":24})");
  EXPECT_EQ(events.back().raw, R"({"stage":"done","label":"Сборка установлена","percent":100,"current":0,"total":0})");
}

// A pack imported again beside its first install gets a name the player can
// tell apart, in the answer and in the install's own file.
TEST_F(PackImport, ASecondImportOfOnePackIsNamedApart) {
  make_archive(manifest);
  std::vector<std::string> names;
  for (int i = 0; i < 2; ++i) {
    auto r = install_curseforge_modpack(app.app(), game_dir(), "900");
    ASSERT_TRUE(r) << r.error();
    auto inst = Json::parse(test::read_file(tmp / "game/instances" / r->result.instance_id / "instance.json"));
    // The suffix has to be in instance.json too; if it were only in the answer, both installs
    // would show the same name once read back from disk.
    EXPECT_EQ(inst["name"], r->result.name);
    names.push_back(r->result.name);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"FlatMode", "FlatMode (2)"}));
  EXPECT_EQ(instance_count(), 2u);
}

TEST_F(PackImport, RefusedPacksLeaveNothingBehind) {
  Json m = Json::parse(manifest);
  // Changes a copy of the manifest, so one case's edit does not leak into the next.
  auto with = [&](const std::function<void(Json&)>& change) {
    Json c = m;
    change(c);
    return dump_compact(c);
  };
  // An empty error marks the case with a text where a file id belongs. There only the
  // "manifest.json: " prefix is checked, not the wording that follows it.
  struct Case {
    std::string manifest;
    std::vector<std::pair<std::string, std::string>> more;
    std::string error;
  } cases[] = {
      {manifest, {{"overrides/../evil.txt", "x"}}, "Недопустимый путь в overrides: overrides/../evil.txt"},
      {with([](Json& c) { c["overrides"] = "/pack/"; }), {{"pack/a/../../../evil.txt", "x"}},
       "Недопустимый путь в overrides: pack/a/../../../evil.txt"},
      {with([](Json& c) { c["minecraft"]["modLoaders"][0]["id"] = "quilt-0.2"; }), {},
       "Сборки на Quilt пока не поддерживаются: Ostrel умеет Fabric, Forge и NeoForge."},
      {with([](Json& c) { c["minecraft"]["modLoaders"][0]["id"] = "fabric-0.14 --add-opens"; }), {},
       "Недопустимая версия загрузчика в сборке: 0.14 --add-opens"},
      {with([](Json& c) { c["minecraft"]["version"] = "1.19/../../x"; }), {},
       "Недопустимая версия Minecraft в сборке: 1.19/../../x"},
      {with([](Json& c) { c["files"][1]["fileID"] = "x"; }), {}, ""},
      {with([](Json& c) {
         // Both values are set because the refusal depends on the pair: the same loader with
         // Minecraft 1.21.1 is accepted in a later test.
         c["minecraft"]["version"] = "1.20.1";
         c["minecraft"]["modLoaders"] = Json::array({{{"id", "neoforge-1.20.1-47.1.106"}, {"primary", true}}});
       }),
       {},
       "NeoForge для Minecraft 1.20.1 Ostrel пока не поддерживает (NeoForge — с 1.20.2)."},
  };
  for (const auto& c : cases) {
    make_archive(c.manifest, c.more);
    auto r = install_curseforge_modpack(app.app(), game_dir(), "900");
    ASSERT_FALSE(r) << c.error;
    if (c.error.empty()) { EXPECT_EQ(r.error().rfind("manifest.json: ", 0), 0u) << r.error(); }
    else EXPECT_EQ(r.error(), c.error);
    // All cases share one game folder, so anything left by an earlier case would also fail the
    // later ones.
    EXPECT_EQ(instance_count(), 0u) << c.error;
    EXPECT_TRUE(cache_empty()) << c.error;
    // From game/instances/<id>, "../evil.txt" would land here. The second case,
    // "a/../../../evil.txt" below its pack folder, goes up one level more and would land in game,
    // which the next line covers.
    EXPECT_FALSE(fs::exists(tmp / "game/instances/evil.txt"));
    EXPECT_FALSE(fs::exists(tmp / "game/evil.txt"));
  }

  // Written directly because make_archive always adds a manifest.json, and this archive must be a
  // readable zip without one.
  test::write_zip(tmp / "build.zip", {{"modrinth.index.json", "{}"}});
  archive = test::read_file(tmp / "build.zip");
  auto r = install_curseforge_modpack(app.app(), game_dir(), "900");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "В архиве нет manifest.json — это не сборка CurseForge");
  EXPECT_EQ(instance_count(), 0u);
  EXPECT_TRUE(cache_empty());
}

// An error page or a text where the project's picture should be is no icon.
TEST_F(PackImport, ALogoThatIsNoPictureIsLeftOut) {
  // The logo route now serves this text in place of the PNG. The install must still succeed, only
  // without an icon in the answer and on disk.
  logo = "<!doctype html><p>not found</p>";
  make_archive(manifest);
  auto r = install_curseforge_modpack(app.app(), game_dir(), "900");
  ASSERT_TRUE(r) << r.error();
  EXPECT_FALSE(r->result.icon);
  EXPECT_FALSE(fs::exists(tmp / "game/instances" / r->result.instance_id / "icon.png"));
}

// The answers name edge.forgecdn.net while the environment points that service at the local
// server. The files arrive only if the import swaps the published base for the configured one.
TEST_F(PackImport, AddressesOnThePublishedCdnFollowItsMovedBase) {
  // CurseForge names its public file host; the moved host is this server.
  file_base = "https://edge.forgecdn.net";
  make_archive(manifest);
  auto r = install_curseforge_modpack(app.app(), game_dir(), "900");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->result.files, 24u);
  ASSERT_EQ(r->blocked.size(), 1u);  // only the file the author keeps on the site
  const fs::path dir = tmp / "game/instances" / r->result.instance_id;
  EXPECT_EQ(test::read_file(dir / "mods/f4479220.jar"), "content of f4479220.jar");
  EXPECT_EQ(test::read_file(dir / "icon.png"), logo);
  // Exactly one request seen by the local server shows that the download came here, and that it
  // was not repeated.
  EXPECT_EQ(server.requests_to("/files/f4479220.jar").size(), 1u);
}

// The loader id comes in two spellings, with and without the Minecraft version in the middle.
// "neoforge-21.1.77" and "neoforge-1.21.1-21.1.77" must both give loader version 21.1.77.
TEST_F(PackImport, NeoForgeFromMinecraft1202ImportsAsBefore) {
  for (const char* loader : {"neoforge-21.1.77", "neoforge-1.21.1-21.1.77"}) {
    Json m = Json::parse(manifest);
    m["minecraft"]["version"] = "1.21.1";
    m["minecraft"]["modLoaders"] = Json::array({{{"id", loader}, {"primary", true}}});
    make_archive(dump_compact(m));
    auto r = install_curseforge_modpack(app.app(), game_dir(), "900");
    ASSERT_TRUE(r) << loader << ": " << r.error();
    EXPECT_EQ(r->result.version, "NeoForge 1.21.1") << loader;
    EXPECT_EQ(r->result.loader_version, std::optional<std::string>("21.1.77")) << loader;
  }
}

// 450 required files must be asked for as 200, 200 and 50, both for projects and for files. Their
// ids, 10000 to 10449, are in the range answered without an address, so all of them end up blocked
// and nothing is downloaded.
TEST_F(PackImport, BulkRequestsGoInSlicesOf200) {
  Json m = Json::parse(manifest);
  m["files"] = Json::array();
  for (uint64_t i = 0; i < 450; ++i) {
    m["files"].push_back({{"projectID", 20000 + i}, {"fileID", 10000 + i}});
    // Without this the answer would name project 0 for the file, which the import treats as not
    // described.
    project_of[10000 + i] = 20000 + i;
  }
  // An optional file is not part of the install. It is in neither the request sizes nor the
  // blocked count, which would otherwise be 451.
  m["files"].push_back({{"projectID", 1}, {"fileID", 2}, {"required", false}});
  make_archive(dump_compact(m));
  auto r = install_curseforge_modpack(app.app(), game_dir(), "900");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->result.files, 0u);
  EXPECT_EQ(r->blocked.size(), 450u);
  // With no class known the file goes to mods, and the blocked list starts with the manifest's
  // first file.
  EXPECT_EQ(r->blocked[0].name, "mods/f10000.jar");
  std::vector<size_t> mods, files;
  for (const auto& q : server.requests_to("/v1/mods")) mods.push_back(Json::parse(q.body)["modIds"].size());
  for (const auto& q : server.requests_to("/v1/mods/files")) files.push_back(Json::parse(q.body)["fileIds"].size());
  EXPECT_EQ(mods, (std::vector<size_t>{200, 200, 50}));
  EXPECT_EQ(files, (std::vector<size_t>{200, 200, 50}));
}

// The mods folder is listed once for the whole pack, not again for every
// file, so a pack's cost grows with its files and not with their square.
TEST_F(PackImport, TheModsFolderIsListedOncePerInstall) {
  // Ids from 30000 on lie outside the range without addresses, so all 60 files really are
  // downloaded and placed in mods.
  Json m = Json::parse(manifest);
  m["files"] = Json::array();
  const uint64_t count = 60;
  for (uint64_t i = 0; i < count; ++i) {
    m["files"].push_back({{"projectID", 40000 + i}, {"fileID", 30000 + i}});
    project_of[30000 + i] = 40000 + i;
  }
  make_archive(dump_compact(m));
  test::ImportFolderReads mods;
  // Takes over the .jar requests from the fixture's wider /files/ route. The logo does not match
  // and is still served there.
  server.route("GET", "/files/(.+\\.jar)", [&](const Request& r) {
    // Started from inside the handler, so the count covers the time in which the pack's files are
    // being fetched.
    mods.start(tmp / "game/instances", "mods");
    return Reply::text("content of " + r.captures.at(0));
  });
  auto r = install_curseforge_modpack(app.app(), game_dir(), "900");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->result.files, count);
  auto reads = mods.reads();
  // Without a count there is nothing to judge, so the test stops here instead of passing on no
  // data.
  ASSERT_TRUE(reads);
  // One listing per file would give a number near 60 here.
  EXPECT_LE(*reads, 1u);
}

TEST_F(PackImport, FailedFileDownloadRemovesTheInstance) {
  make_archive(manifest);
  // A single 404 among the 24 downloads has to undo the whole install, including files that had
  // already arrived.
  server.add_fault(test::Fault::answer("/files/f4440460.jar", 404));
  auto r = install_curseforge_modpack(app.app(), game_dir(), "900");
  ASSERT_FALSE(r);
  // Only the start is compared: the error must name the file that failed, whatever the reason
  // after it says.
  EXPECT_EQ(r.error().rfind("f4440460.jar: ", 0), 0u) << r.error();
  EXPECT_EQ(instance_count(), 0u);
  EXPECT_TRUE(cache_empty());
}

// A required file CurseForge does not describe, describes with a name that
// cannot be a file or only under another project, would be missing from the
// instance: the import fails naming them, before any pack file is fetched,
// and leaves nothing behind.
TEST_F(PackImport, FilesCurseForgeDoesNotDescribeFailTheImport) {
  make_archive(manifest);
  // Holds 24 ids, enough to reach the limit on how many files the error lists.
  std::set<uint64_t> all_but_blocked;
  for (const auto& [file, project] : project_of)
    if (file != blocked_file) all_but_blocked.insert(file);
  struct Case {
    std::string name;
    std::set<uint64_t> left_out;
    std::map<uint64_t, std::string> renamed;
    std::string error;
    // Has a default so that cases without added entries can leave it out.
    std::vector<Json> extra = {};
  } cases[] = {
      {"two left out", {4479220, 4440460}, {},
       "На CurseForge не нашлись файлы сборки (2 из 25): «Named Mod» (файл 4479220), проект 348521 (файл 4440460)"},
      {"a name that is no file", {}, {{4440460, "../evil.jar"}},
       "На CurseForge не нашлись файлы сборки (1 из 25): проект 348521 (файл 4440460)"},
      {"described only under another project", {4479220}, {},
       "На CurseForge не нашлись файлы сборки (1 из 25): «Named Mod» (файл 4479220)",
       {Json{{"id", 4479220}, {"modId", 1}, {"fileName", "f4479220.jar"},
             {"downloadUrl", server.url() + "/files/f4479220.jar"}}}},
      {"all but the blocked one", all_but_blocked, {},
       "На CurseForge не нашлись файлы сборки (24 из 25): «Named Mod» (файл 4479220), проект 348521 (файл 4440460), "
       "проект 421493 (файл 4413594), проект 479039 (файл 4413586), проект 679065 (файл 4551238), "
       "проект 361579 (файл 4505310), проект 306612 (файл 4538872), проект 511733 (файл 4512732), "
       "проект 847037 (файл 4477699), проект 263420 (файл 4550317), и ещё 14"},
  };
  for (const auto& c : cases) {
    // All three are set anew for each case, so no case inherits the answers of the one before.
    left_out = c.left_out;
    renamed = c.renamed;
    extra = c.extra;
    // The check on /files/ paths below must see this case's requests alone.
    server.clear_log();
    auto r = install_curseforge_modpack(app.app(), game_dir(), "900");
    ASSERT_FALSE(r) << c.name;
    // The count is out of 25 because the blocked file is one of the required files too. The error
    // spells out ten files and sums up the rest: with 24 missing that leaves "и ещё 14".
    EXPECT_EQ(r.error(), c.error) << c.name;
    EXPECT_EQ(instance_count(), 0u) << c.name;
    EXPECT_TRUE(cache_empty()) << c.name;
    // The logo is served below /files/ as well, so this also says that the picture is not fetched
    // before the file check.
    for (const auto& q : server.requests()) EXPECT_NE(q.path.rfind("/files/", 0), 0u) << c.name << ": " << q.path;
    EXPECT_FALSE(fs::exists(tmp / "game/instances/evil.jar")) << c.name;
  }
}

// The bulk answer decides nothing about which files a pack has: a file of a
// project the manifest does not name, an asked-for file id under another
// project and an asked-for file listed twice are all left out, and the import
// goes on with exactly the manifest's files.
TEST_F(PackImport, FilesTheManifestDidNotAskForAreIgnored) {
  make_archive(manifest);
  const uint64_t asked = 4479220;
  // Builds a complete entry with a working address and the right hash. If the import accepted it
  // the download would succeed, so it can only be missing because it was turned down.
  auto entry = [&](uint64_t id, uint64_t project, const std::string& name) {
    return Json{{"id", id}, {"modId", project}, {"fileName", name}, {"downloadUrl", server.url() + "/files/" + name},
                {"hashes", Json::array({{{"algo", 1}, {"value", sha1_hex("content of " + name)}}})}};
  };
  // Has no address, so an import that accepted it would report it as blocked. The size check on
  // the blocked list catches that.
  Json unasked_blocked = entry(997, 996, "blocked-extra.jar");
  unasked_blocked.erase("downloadUrl");
  // Four kinds of surplus: a file and project the manifest lacks, an asked id under project 1, the
  // asked pair a second time, and an unknown file without an address. For the repeated pair the
  // first entry counts, so f4479220.jar stays and again.jar is dropped.
  extra = {entry(999, 998, "extra.jar"), entry(asked, 1, "moved.jar"), entry(asked, project_of[asked], "again.jar"),
           unasked_blocked};
  auto r = install_curseforge_modpack(app.app(), game_dir(), "900");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->result.files, 24u);
  ASSERT_EQ(r->blocked.size(), 1u);
  EXPECT_EQ(r->blocked[0].name, "mods/f3488820.jar");

  const fs::path dir = tmp / "game/instances" / r->result.instance_id;
  // The expected paths come from the manifest alone. Comparing whole sets makes both a missing
  // file and a surplus one fail.
  std::set<std::string> wanted, held;
  for (const auto& [file, project] : project_of)
    if (file != blocked_file)
      wanted.insert(std::string(project == pack_file_project ? "resourcepacks" : "mods") + "/f" + std::to_string(file) + ".jar");
  for (const char* folder : {"mods", "resourcepacks", "shaderpacks"}) {
    // A folder no file needed may not exist, and iterating over it would throw.
    if (!fs::exists(dir / folder)) continue;
    for (const auto& e : fs::directory_iterator(dir / folder))
      held.insert(std::string(folder) + "/" + e.path().filename().string());
  }
  EXPECT_EQ(held, wanted);
  // The surplus files must not even be requested, which the folder comparison alone would not
  // show.
  for (const char* name : {"extra.jar", "moved.jar", "again.jar", "blocked-extra.jar"})
    EXPECT_TRUE(server.requests_to(std::string("/files/") + name).empty()) << name;
}

TEST_F(PackImport, BlockedPackAndBadIds) {
  // 901 has a download address on a host that is none of CurseForge's, which counts as blocked,
  // the same as no address. 902 offers only a server pack, so it has no file to install. 903 has
  // no route at all, and 9a is refused as an id because it is not a number.
  server.route("GET", "/v1/mods/901", [](const Request&) { return Reply::json(R"({"data":{}})"); });
  server.route("GET", "/v1/mods/901/files", [](const Request&) {
    return Reply::json(R"({"data":[{"id":2,"fileName":"p.zip","downloadUrl":"https://evil.example/p.zip"}]})");
  });
  server.route("GET", "/v1/mods/902", [](const Request&) { return Reply::json(R"({"data":{}})"); });
  server.route("GET", "/v1/mods/902/files", [](const Request&) {
    return Reply::json(R"({"data":[{"id":2,"fileName":"p.zip","isServerPack":true}]})");
  });
  struct Case {
    const char* id;
    const char* error;
    bool blocked;
  } cases[] = {
      {"901", "автор разрешил скачивать сборку только с сайта CurseForge", true},
      {"902", "У сборки нет опубликованных файлов", false},
      {"903", "CurseForge: проект не найден", false},
      {"9a", "Некорректный id проекта", false},
  };
  for (const auto& c : cases) {
    auto r = install_curseforge_modpack(app.app(), game_dir(), c.id);
    ASSERT_FALSE(r) << c.id;
    EXPECT_EQ(r.error(), c.error);
    // Checked in both directions: the blocked case must have this kind, and the other failures
    // must not, so a caller can tell them apart without reading the text.
    EXPECT_EQ(r.kind() == ErrorKind::Blocked, c.blocked) << c.id;
  }
  EXPECT_EQ(instance_count(), 0u);
  EXPECT_TRUE(cache_empty());
}

// Two imports of one pack at once: each reads its own copy of the archive, so
// the one that finishes first (and cleans up) cannot pull it away from the
// other. The first bulk file lookup waits until both have fetched the pack.
TEST_F(PackImport, TwoImportsOfOnePackAtOnce) {
  make_archive(manifest, {{"overrides/config/a.txt", "A"}});
  std::mutex mu;
  std::condition_variable cv;
  // Guarded by mu, since the server's handlers for the two imports may run at the same time.
  int pack_fetches = 0;
  // Replaces the fixture's pack route with one that also counts. The lock is released before
  // waiting handlers are woken, so they do not wake up just to wait for it.
  server.route("GET", "/pack.zip", [&](const Request&) {
    {
      std::lock_guard lk(mu);
      ++pack_fetches;
    }
    cv.notify_all();
    return Reply::text(archive);
  });
  auto files_route = [this](const Request& r) {
    Json data = Json::array();
    // Named: a range over a member of a temporary would read a destroyed value.
    const Json body = Json::parse(r.body);
    for (uint64_t id : body["fileIds"]) {
      std::string name = "f" + std::to_string(id) + ".jar";
      Json f{{"id", id}, {"modId", project_of[id]}, {"fileName", name}, {"downloadUrl", server.url() + "/files/" + name},
             {"hashes", Json::array({{{"algo", 1}, {"value", sha1_hex("content of " + name)}}})}};
      data.push_back(f);
    }
    return Reply::json(dump_compact(Json{{"data", data}}));
  };
  // Holds back every bulk lookup until the pack was fetched twice, which forces the two imports to
  // overlap. The wait gives up mu while it sleeps; otherwise the pack route could never raise the
  // count.
  server.route("POST", "/v1/mods/files", [&, files_route](const Request& r) {
    {
      std::unique_lock lk(mu);
      // Bounded only so that a broken import cannot hang the run.
      cv.wait_for(lk, std::chrono::seconds(60), [&] { return pack_fetches >= 2; });
    }
    return files_route(r);
  });
  // Taken before either thread starts, as the lower bound for the instance ids.
  const uint64_t before = now_ms();
  // Both slots start as failures, so a thread that stored nothing shows up as "not run".
  Result<CurseForgeImport> results[2] = {fail("not run"), fail("not run")};
  // Each thread writes only its own slot, and the slots are read after both joins, so they need no
  // lock.
  std::thread a([&] { results[0] = install_curseforge_modpack(app.app(), game_dir(), "900"); });
  std::thread b([&] { results[1] = install_curseforge_modpack(app.app(), game_dir(), "900"); });
  a.join();
  b.join();
  std::set<std::string> ids;
  for (const auto& r : results) {
    ASSERT_TRUE(r) << r.error();
    const std::string& id = r->result.instance_id;
    ids.insert(id);
    EXPECT_EQ(test::read_file(tmp / "game/instances" / id / "config/a.txt"), "A") << id;
    EXPECT_EQ(test::read_file(tmp / "game/instances" / id / "mods/f4479220.jar"), "content of f4479220.jar") << id;
    // A free folder is taken at once, not a second later (a missing folder is free).
    ASSERT_EQ(id.rfind("m", 0), 0u);
    // The id is "m" followed by a time in milliseconds. The second import may have to step past a
    // taken number, so the bound allows 10 ms ahead of now, far less than the 1000 a step of a
    // whole second would add.
    EXPECT_LT(std::stoull(id.substr(1)), now_ms() + 10) << id;
    EXPECT_GE(std::stoull(id.substr(1)), before) << id;
  }
  // Even imports begun in the same millisecond must get folders of their own.
  EXPECT_EQ(ids.size(), 2u);
  EXPECT_EQ(instance_count(), 2u);
  EXPECT_TRUE(cache_empty());
}

}  // namespace
}  // namespace ostrel::curseforge
