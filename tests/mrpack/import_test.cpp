// The .mrpack import from end to end against a local Modrinth: a pack built
// here becomes an instance; refused packs leave no instance folder behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "core/digest.h"
#include "core/game_dir.h"
#include "core/instance_paths.h"
#include "core/json.h"
#include "install_fixtures.h"
#include "mrpack/folder_reads.h"
#include "mrpack/import.h"
#include "core/http.h"
#include "platform/locks.h"
#include "support/https_server.h"
#include "support/run_ostrel.h"
#include "support/temp_dir.h"
#include "support/test_app.h"

namespace fs = std::filesystem;

namespace ostrel::mrpack {
namespace {

using test::Reply;
using test::Request;

// Gives each test a folder of its own, a local server in place of the Modrinth CDN and API, and an
// app that records events. A test writes the archive with write_pack, adds or replaces routes,
// calls run and then looks into the instance folder. Members are built in the order they are
// declared, so tmp must stay before pack and server before env, which use them; they are destroyed
// in reverse, so env goes before its server.
class Import : public ::testing::Test {
 protected:
  test::TempDir tmp;
  test::HttpsServer server;
  test::ScopedEnv env{server, {Service::ModrinthCdn, Service::ModrinthApi}};
  test::TestApp app;
  // The ending is in capitals, so the imports made through run also show that .mrpack is matched
  // without regard to case.
  fs::path pack = tmp / "Pack.MRPACK";
  std::string jar_a = "jar a";
  std::string jar_b = "jar b";

  void SetUp() override {
    set_game_dir_override(tmp / "game");
    server.route("GET", "/data/a.jar", [this](const Request&) { return Reply{200, jar_a}; });
    server.route("GET", "/data/b.jar", [this](const Request&) { return Reply{200, jar_b}; });
  }
  // The override is set through a free function and outlives the fixture, so without this the next
  // test would start with this test's folder.
  void TearDown() override { set_game_dir_override(std::nullopt); }

  // Hashes and size are taken from content, so the entry is valid as long as the route at url_path
  // serves those same bytes. Tests that need a bad entry change one field of the result.
  Json file(const std::string& path, const std::string& content, const std::string& url_path) {
    return Json{{"path", path},
                {"hashes", {{"sha1", sha1_hex(content)}, {"sha512", sha512_hex(content)}}},
                {"downloads", Json::array({server.url() + url_path})},
                {"fileSize", content.size()},
                {"env", {{"client", "required"}, {"server", "required"}}}};
  }
  // The spaces around the name are deliberate: results are expected to say "My Pack", so the
  // import has to trim it. The two dependencies together give the version "Fabric 1.20.1", with
  // 0.15.11 kept apart as the loader version.
  Json index(Json files) {
    return Json{{"formatVersion", 1},
                {"game", "minecraft"},
                {"versionId", "1.2.0"},
                {"name", "  My Pack  "},
                {"files", std::move(files)},
                {"dependencies", {{"minecraft", "1.20.1"}, {"fabric-loader", "0.15.11"}}}};
  }
  // The index goes in first and the other entries follow in the order given. Each call writes to
  // the same path, so a test can import several packs in turn.
  void write_pack(const Json& idx, std::vector<std::pair<std::string, std::string>> more = {}) {
    more.insert(more.begin(), {"modrinth.index.json", dump_compact(idx)});
    test::write_zip(pack, more);
  }
  fs::path instances() const { return tmp / "game/instances"; }
  // A missing folder counts as zero, since a directory_iterator on it would throw, and an import
  // refused early never creates it.
  size_t instance_count() const {
    if (!fs::exists(instances())) return 0;
    return static_cast<size_t>(std::distance(fs::directory_iterator(instances()), fs::directory_iterator()));
  }
  // The padding checks that the path is trimmed. game_dir() is evaluated here, before the import
  // begins, so an override set while it runs does not change the folder passed in.
  Result<ImportResult> run() { return import_mrpack(app.app(), game_dir(), "  " + pack.string() + "  "); }
};

// The folder the pack's files go into is listed once for the whole pack, not
// again for every file.
TEST_F(Import, TheModsFolderIsListedOncePerImport) {
  Json files = Json::array();
  const uint64_t count = 60;
  for (uint64_t i = 0; i < count; ++i)
    files.push_back(file("mods/m" + std::to_string(i) + ".jar", "jar " + std::to_string(i),
                         "/data/m" + std::to_string(i) + ".jar"));
  write_pack(index(files));
  test::ImportFolderReads mods;
  server.route("GET", "/data/m([0-9]+)\\.jar", [&](const Request& r) {
    // The instance's folder name is not known beforehand, so the watch begins from inside a
    // download request; once it has begun, further calls return at once. start lists the instances
    // folder and not mods, so it adds nothing to the count.
    mods.start(instances(), "mods");
    return Reply{200, "jar " + r.captures.at(0)};
  });
  auto r = run();
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->files, count);
  auto reads = mods.reads();
  // reads gives nothing when the watch never began or events were lost. Without this check a
  // missing measurement could pass for a good one.
  ASSERT_TRUE(reads);
  // Zero is fine too: the one listing may have happened before the first request started the
  // watch.
  EXPECT_LE(*reads, 1u);
}

TEST_F(Import, PackBecomesAnInstance) {
  Json files = Json::array({file("mods/a.jar", jar_a, "/data/a.jar"), file("config/b.jar", jar_b, "/data/b.jar")});
  // Server-only files are counted and never looked at.
  files.push_back(Json{{"path", "../server.jar"}, {"hashes", Json::object()}, {"env", {{"client", "unsupported"}}}});
  // Optional client files are downloaded like required ones: the result counts 2 files and 1
  // server-only.
  files[1]["env"]["client"] = "optional";
  // Puts the sha1 in capitals, so the check has to compare hex digits without regard to case. The
  // cast to unsigned char is needed because toupper is undefined for negative values.
  files[1]["hashes"]["sha1"] = [&] {
    std::string up = sha1_hex(jar_b);
    for (auto& c : up) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return up;
  }();
  // Shows the order of layers: downloads first, then overrides, then client-overrides.
  // config/b.jar therefore ends as "override wins" and options.txt as "client". The first entry is
  // a bare folder.
  write_pack(index(files), {{"overrides/config/", ""},
                            {"overrides/config/a.txt", "A"},
                            {"overrides/options.txt", "server"},
                            {"client-overrides/options.txt", "client"},
                            {"overrides/config/b.jar", "override wins"},
                            {"overrides/instance.json", R"({"created":5,"launch":{"custom":true},"id":"old"})"}});
  // The icon takes three requests: a lookup by sha1 gives the project id, the project gives
  // icon_url, and the bytes from there are saved as icon.webp in the instance.
  server.route("GET", "/v2/version_file/.*", [](const Request& r) {
    EXPECT_EQ(r.query, "algorithm=sha1");
    return Reply::json(R"({"project_id":"pk1"})");
  });
  server.route("GET", "/v2/project/pk1",
               [this](const Request&) { return Reply::json(R"({"icon_url":")" + server.url() + R"(/data/icon.webp"})"); });
  // A WebP as RIFF frames it: its length, then the image's chunk.
  const std::string webp("RIFF\x10\0\0\0WEBPVP8L\x04\0\0\0\x2f\0\0\0", 24);
  server.route("GET", "/data/icon.webp", [webp](const Request&) { return Reply{200, webp}; });

  auto r = run();
  ASSERT_TRUE(r) << r.error();
  const std::string id = r->instance_id;
  ASSERT_EQ(id.substr(0, 1), "m");
  const fs::path dir = instances() / id;
  // Compared as text to pin the order of the keys. The icon path goes through Json first, so
  // separators that need escaping are escaped the same way on both sides.
  EXPECT_EQ(write_import_result(*r).dump(),
            R"({"instanceId":")" + id +
                R"(","name":"My Pack","version":"Fabric 1.20.1","loaderVersion":"0.15.11","files":2,"serverOnly":1,)"
                R"("overrides":4,"icon":)" +
                Json((dir / "icon.webp").string()).dump() + "}");
  EXPECT_EQ(test::read_file(dir / "mods/a.jar"), jar_a);
  EXPECT_EQ(test::read_file(dir / "config/b.jar"), "override wins");
  EXPECT_EQ(test::read_file(dir / "options.txt"), "client");
  EXPECT_EQ(test::read_file(dir / "config/a.txt"), "A");
  EXPECT_EQ(test::read_file(dir / "icon.webp"), webp);
  // A finished download must not leave its .part file beside the jar.
  EXPECT_FALSE(fs::exists(dir / "mods/a.jar.part"));
  EXPECT_FALSE(fs::exists(tmp / "game/server.jar"));
  // The pack's own instance.json sets nothing: the import writes the file itself.
  auto inst = Json::parse(test::read_file(dir / "instance.json"));
  // created differs from run to run, so it is checked and then erased before the rest is compared
  // as a whole. The check comes first because operator[] on a missing key would add a null, which
  // also differs from 5.
  ASSERT_TRUE(inst.contains("created"));
  EXPECT_NE(inst["created"], 5);
  inst.erase("created");
  EXPECT_EQ(inst.dump(), R"({"id":")" + id +
                             R"(","loaderVersion":"0.15.11","name":"My Pack",)"
                             R"("pack":{"name":"My Pack","summary":null,"version":"1.2.0"},"version":"Fabric 1.20.1"})");

  std::vector<std::string> stages;
  for (const auto& e : app.events("import-progress")) stages.push_back(e.raw);
  // The indexes below need this: with fewer than three entries, size() - 3 would wrap around. How
  // many events come between the first and last "files" event is left open, so the tail is counted
  // from the end. Downloads cover 3 to 90 percent, overrides start at 92.
  ASSERT_GE(stages.size(), 4u);
  EXPECT_EQ(stages.front(), R"({"stage":"read","label":"Чтение сборки…","percent":1,"current":0,"total":0})");
  EXPECT_EQ(stages[1], R"({"stage":"files","label":"Скачивание файлов сборки (0/2)…","percent":3,"current":0,"total":2})");
  EXPECT_EQ(stages[stages.size() - 3],
            R"({"stage":"files","label":"Скачивание файлов сборки (2/2)…","percent":90,"current":2,"total":2})");
  EXPECT_EQ(stages[stages.size() - 2],
            R"({"stage":"overrides","label":"Копирование файлов, приложенных к сборке (overrides)…","percent":92,"current":0,"total":0})");
  EXPECT_EQ(stages.back(), R"({"stage":"done","label":"Сборка установлена","percent":100,"current":0,"total":0})");
}

// The same pack imported again is a second install a player can tell apart;
// the pack it came from keeps its own name.
TEST_F(Import, APackImportedAgainGetsANameOfItsOwn) {
  write_pack(index(Json::array({file("mods/a.jar", jar_a, "/data/a.jar")})));
  std::vector<std::string> names;
  for (int i = 0; i < 3; ++i) {
    auto r = run();
    ASSERT_TRUE(r) << r.error();
    names.push_back(r->name);
    auto inst = Json::parse(test::read_file(instances() / r->instance_id / "instance.json"));
    EXPECT_EQ(inst["name"], r->name);
    EXPECT_EQ(inst["pack"]["name"], "My Pack");
  }
  // The number is added to the pack's own name, not to the last install's, so the third is "My
  // Pack (3)" and not "My Pack (2) (2)".
  EXPECT_EQ(names, (std::vector<std::string>{"My Pack", "My Pack (2)", "My Pack (3)"}));
}

// The player moves the game folder while the pack's files download: the import
// finishes whole in the folder it started in, named apart from the installs there.
TEST_F(Import, AGameFolderChangedMidImportLeavesTheImportWhereItBegan) {
  write_pack(index(Json::array({file("mods/a.jar", jar_a, "/data/a.jar")})));
  // The first install takes the plain name in the original folder. The second can only become "My
  // Pack (2)" if names are compared there; in the empty new folder "My Pack" would still be free.
  ASSERT_TRUE(run());
  // Replaces the route from SetUp, so the folder changes exactly while the import waits for its
  // file.
  server.route("GET", "/data/a.jar", [this](const Request&) {
    set_game_dir_override(tmp / "moved");
    return Reply{200, jar_a};
  });
  auto r = run();
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->name, "My Pack (2)");
  // instances() is built from tmp and not from game_dir(), so it still points at the original
  // folder after the override.
  EXPECT_EQ(test::read_file(instances() / r->instance_id / "mods/a.jar"), jar_a);
  EXPECT_EQ(Json::parse(test::read_file(instances() / r->instance_id / "instance.json"))["name"], "My Pack (2)");
  EXPECT_FALSE(fs::exists(tmp / "moved"));
}

TEST_F(Import, NeoForgePacksFromMinecraft1202AreImportedAsBefore) {
  // NeoForge numbers its builds after Minecraft without the leading 1: 20.2.88 belongs to 1.20.2
  // and 21.1.77 to 1.21.1. The first pair is the lowest Minecraft version accepted;
  // RefusedPacksLeaveNoInstance has the one below it.
  for (const auto& [game, loader] : {std::pair{"1.20.2", "20.2.88"}, std::pair{"1.21.1", "21.1.77"}}) {
    Json idx = index(Json::array({file("mods/a.jar", jar_a, "/data/a.jar")}));
    idx["dependencies"] = {{"minecraft", game}, {"neoforge", loader}};
    write_pack(idx);
    auto r = run();
    ASSERT_TRUE(r) << game << ": " << r.error();
    EXPECT_EQ(r->version, std::string("NeoForge ") + game);
    EXPECT_EQ(r->loader_version, std::optional<std::string>(loader));
    EXPECT_EQ(test::read_file(instances() / r->instance_id / "mods/a.jar"), jar_a) << game;
  }
}

// What killed imports left goes with the next import: a folder still marked
// as being filled, once no process holds it. One whose import still runs
// (its lock held), one that got its instance.json, and the player's own
// folders stay.
TEST_F(Import, TheNextImportRemovesWhatKilledImportsLeft) {
  // The folders differ in two signs, the marker and instance.json: killed and running have only
  // the marker, done has both, mine has neither. What separates killed from running is the lock
  // taken below.
  const fs::path killed = instances() / "m100", running = instances() / "m200", done = instances() / "m300",
                 mine = instances() / "mine";
  for (const auto& d : {killed, running, done}) {
    test::write_file(d / std::string(kImportMarkerName), "");
    test::write_file(d / "saves/w/level.dat", "L");
  }
  test::write_file(done / "instance.json", R"({"version":"Fabric 1.20.1"})");
  test::write_file(mine / "saves/w/level.dat", "L");
  // Held until the test ends, so the import meets it locked. Released earlier, this folder would
  // look just like the killed one and be removed.
  platform::FileLock still_importing(running / std::string(kImportMarkerName));
  ASSERT_TRUE(still_importing.held());
  EXPECT_TRUE(is_unfinished_instance(killed));
  // instance.json outweighs the marker: the import got far enough to write it, so the folder
  // counts as finished.
  EXPECT_FALSE(is_unfinished_instance(done));

  write_pack(index(Json::array({file("mods/a.jar", jar_a, "/data/a.jar")})));
  auto r = run();
  ASSERT_TRUE(r) << r.error();
  EXPECT_FALSE(fs::exists(killed));
  EXPECT_TRUE(fs::exists(running / "saves/w/level.dat"));
  EXPECT_TRUE(fs::exists(done / "saves/w/level.dat"));
  // Here only the stale marker is cleared away; the folder's contents stay.
  EXPECT_FALSE(fs::exists(done / std::string(kImportMarkerName)));
  EXPECT_TRUE(fs::exists(mine / "saves/w/level.dat"));
  // The new instance is finished: no marker is left in it.
  EXPECT_FALSE(fs::exists(instances() / r->instance_id / std::string(kImportMarkerName)));
  EXPECT_FALSE(is_unfinished_instance(instances() / r->instance_id));
}

TEST_F(Import, UnknownArchiveHasNoIcon) {
  Json idx = index(Json::array());
  idx.erase("dependencies");
  // With no loader among the dependencies the pack is plain Minecraft, and a version in the form
  // 23w45a is shown as a snapshot.
  idx["dependencies"] = {{"minecraft", "23w45a"}};
  idx["summary"] = "Small";
  write_pack(idx);
  // A 404 from the lookup only costs the icon; the import itself still succeeds.
  server.route("GET", "/v2/version_file/.*", [](const Request&) { return Reply::text("", 404); });
  auto r = run();
  ASSERT_TRUE(r) << r.error();
  auto j = write_import_result(*r);
  EXPECT_EQ(j["version"], "Snapshot 23w45a");
  EXPECT_TRUE(j["loaderVersion"].is_null());
  EXPECT_TRUE(j["icon"].is_null());
  auto inst = Json::parse(test::read_file(instances() / r->instance_id / "instance.json"));
  // The missing loader is null in the answer but left out of instance.json altogether.
  EXPECT_FALSE(inst.contains("loaderVersion"));
  EXPECT_EQ(inst["pack"]["summary"], "Small");
}

// instance.json is read by every listing: a pack's long summary is clipped
// between characters before it is written there.
TEST_F(Import, LongSummaryIsClipped) {
  Json idx = index(Json::array());
  std::string summary;
  while (summary.size() < (1u << 20)) summary += "Сборка для выживания. ";
  idx["summary"] = summary;
  write_pack(idx);
  server.route("GET", "/v2/version_file/.*", [](const Request&) { return Reply::text("", 404); });
  auto r = run();
  ASSERT_TRUE(r) << r.error();
  const std::string kept = Json::parse(test::read_file(instances() / r->instance_id / "instance.json"))["pack"]["summary"];
  // The limit applies to the text before the ellipsis, which adds three bytes of UTF-8. The kept
  // part may be shorter than the limit, because Cyrillic letters take two bytes and a cut inside
  // one has to move back.
  EXPECT_LE(kept.size(), kMaxPackSummaryBytes + std::string("…").size());
  EXPECT_TRUE(kept.ends_with("…")) << kept.substr(kept.size() - 20);
  // rfind from position 0 tests for a prefix: without the ellipsis, the kept text must be the
  // unchanged beginning of the summary.
  EXPECT_EQ(summary.rfind(kept.substr(0, kept.size() - std::string("…").size()), 0), 0u);
  EXPECT_LT(fs::file_size(instances() / r->instance_id / "instance.json"), 8192u);
}

TEST_F(Import, RefusedPacksLeaveNoInstance) {
  // The faulty entry comes second, after a good one. Zero downloads in the table therefore means
  // the whole index was checked before the first file was fetched, not just that the bad file was
  // skipped.
  auto with_file = [&](Json f) { return index(Json::array({file("mods/a.jar", jar_a, "/data/a.jar"), std::move(f)})); };
  auto evil = [&](const std::string& path) { return with_file(file(path, jar_b, "/data/b.jar")); };
  Json wrong_sha = with_file(file("mods/b.jar", jar_b, "/data/b.jar"));
  // Replaces the whole hashes object, so the sha512 goes too and the wrong sha1 alone decides.
  wrong_sha["files"][1]["hashes"] = {{"sha1", sha1_hex("something else")}};
  Json outside = with_file(file("mods/b.jar", jar_b, "/data/b.jar"));
  outside["files"][1]["downloads"] = Json::array({"https://evil.example/b.jar", "http://" + server.url().substr(8) + "/data/b.jar"});
  Json no_sha = with_file(file("mods/b.jar", jar_b, "/data/b.jar"));
  no_sha["files"][1]["hashes"].erase("sha1");
  Json fmt2 = index(Json::array());
  fmt2["formatVersion"] = 2;
  Json no_version = index(Json::array());
  no_version.erase("versionId");
  Json bad_game = index(Json::array());
  // Versions are checked as text as well: path steps in this one and the space in the loader's
  // below make them invalid.
  bad_game["dependencies"]["minecraft"] = "1.20/../../x";
  Json bad_loader = index(Json::array());
  bad_loader["dependencies"]["fabric-loader"] = "0.15 --add-opens";
  Json quilt = index(Json::array());
  quilt["dependencies"] = {{"minecraft", "1.20.1"}, {"quilt-loader", "0.2"}};
  // NeoForge's 1.20.1 builds are published under Forge's artifact, where no launch finds them.
  Json neoforge_1201 = with_file(file("mods/b.jar", jar_b, "/data/b.jar"));
  neoforge_1201["dependencies"] = {{"minecraft", "1.20.1"}, {"neoforge", "47.1.106"}};

  // In the wrong_sha row a.jar needs one request, which leaves three of the 4 for b.jar: a file
  // that fails its checksum is fetched again before the import gives up. Instance.json is refused
  // although only its case differs, and on a file system that ignores case it would be the
  // import's own instance.json.
  struct Case {
    Json idx;
    std::string error;
    size_t downloads;  // requests for pack files
  } cases[] = {
      {evil("../evil.jar"), "Недопустимый путь в сборке: ../evil.jar", 0},
      {evil("C:\\x.jar"), "Недопустимый путь в сборке: C:\\x.jar", 0},
      {evil("\\x.jar"), "Недопустимый путь в сборке: \\x.jar", 0},
      {evil("mods/../../x.jar"), "Недопустимый путь в сборке: mods/../../x.jar", 0},
      {evil("mods/"), "Недопустимый путь в сборке: mods/", 0},
      {evil("Instance.json"), "Недопустимый путь в сборке: Instance.json", 0},
      {outside, "Файл mods/b.jar скачивается с недопустимого сайта", 0},
      {no_sha, "У файла mods/b.jar нет sha1", 0},
      {wrong_sha, "mods/b.jar: не скачался (файл не совпал с контрольной суммой)", 4},
      {fmt2, "Неподдерживаемый формат сборки (formatVersion 2, game minecraft)", 0},
      // The reader names where it found the fault: the index's closing brace.
      {no_version, "modrinth.index.json: missing field `versionId` at line 1 column " +
                       std::to_string(dump_compact(no_version).size()), 0},
      {bad_game, "Недопустимая версия Minecraft в сборке: 1.20/../../x", 0},
      {bad_loader, "Недопустимая версия загрузчика в сборке: 0.15 --add-opens", 0},
      {quilt, "Сборки на Quilt пока не поддерживаются: Ostrel умеет Fabric, Forge и NeoForge.", 0},
      {neoforge_1201, "NeoForge для Minecraft 1.20.1 Ostrel пока не поддерживает (NeoForge — с 1.20.2).", 0},
  };
  for (const auto& c : cases) {
    // The log would otherwise carry the requests of earlier rows into this row's count.
    server.clear_log();
    write_pack(c.idx, {{"overrides/a.txt", "A"}});
    auto r = run();
    ASSERT_FALSE(r) << c.error;
    EXPECT_EQ(r.error(), c.error);
    EXPECT_EQ(server.requests_to("/data/a.jar").size() + server.requests_to("/data/b.jar").size(), c.downloads)
        << c.error;
    // For wrong_sha this also covers cleaning up, as that import fails only after downloads have
    // begun.
    EXPECT_EQ(instance_count(), 0u) << c.error;
    EXPECT_FALSE(fs::exists(tmp / "game/evil.jar"));
    EXPECT_FALSE(fs::exists(tmp / "x.jar"));
  }
}

TEST_F(Import, ARealIndexFollowsTheModrinthCdnWhereverItIsMoved) {
  // The published index names cdn.modrinth.com; the CDN is this local server.
  const std::string real = test::read_file(fs::path(OSTREL_FIXTURES) / "content/modrinth.index.json");
  test::write_zip(pack, {{"modrinth.index.json", real}});
  // Paths compared with their one escape ("+" as %2B) undone, whichever side decodes it.
  auto plain = [](std::string p) {
    // Each pass turns one %2B into a plus, which cannot form a new %2B, so the loop ends.
    for (size_t at; (at = p.find("%2B")) != std::string::npos;) p.replace(at, 3, "+");
    return p;
  };
  // Holds the published paths without their host, so they can be compared with what the local
  // server was asked for.
  std::set<std::string> published;
  const Json index_json = Json::parse(real);
  for (const auto& f : index_json["files"])
    published.insert(plain(f["downloads"][0].get<std::string>().substr(std::string("https://cdn.modrinth.com").size())));
  auto r = run();
  ASSERT_FALSE(r);
  // The stand-in CDN has none of the files: the downloads were tried, not refused.
  EXPECT_NE(r.error().find(": не скачался (сервер " + host_of(server.url()) + " ответил ошибкой 404)"), std::string::npos)
      << r.error();
  auto requests = server.requests();
  // Without any requests the loop below would check nothing and still pass.
  ASSERT_FALSE(requests.empty());
  for (const auto& q : requests)
    if (q.path.rfind("/data/", 0) == 0) { EXPECT_TRUE(published.count(plain(q.path))) << q.path; }
  EXPECT_EQ(instance_count(), 0u);
}

TEST_F(Import, ArchivesThatAreNoPack) {
  // A readable zip without the index gets its own message, apart from the one for a file that is
  // no zip at all.
  test::write_zip(pack, {{"manifest.json", "{}"}});
  auto r = run();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "В архиве нет modrinth.index.json — это не сборка Modrinth");
  test::write_file(pack, "not a zip");
  r = run();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().rfind("Повреждённый архив сборки: ", 0), 0u) << r.error();
  EXPECT_EQ(instance_count(), 0u);

  fs::create_directories(tmp / "folder.mrpack");
  test::write_file(tmp / "noext", "x");
  // A folder with the right ending, a file without it and a path that does not exist are all
  // answered with the same message.
  for (fs::path p : {tmp / "folder.mrpack", tmp / "noext", tmp / "missing.mrpack"}) {
    auto e = import_mrpack(app.app(), game_dir(), p.string());
    ASSERT_FALSE(e);
    EXPECT_EQ(e.error(), "Нужен файл сборки Modrinth с расширением .mrpack");
  }
  EXPECT_FALSE(fs::exists(instances()));
  // Two events for five imports: at least three of them were refused before any progress was
  // reported.
  EXPECT_TRUE(app.events("import-progress").size() == 2u);
}

TEST_F(Import, CommandThroughTheProgram) {
  write_pack(index(Json::array({file("mods/a.jar", jar_a, "/data/a.jar")})), {{"overrides/a.txt", "A"}});
  // The program finds its game folder from the environment and not from the fixture's override, so
  // the result is looked for under APPDATA/.minecraft. All three variables point into tmp, which
  // keeps the run away from the user's real folders.
  auto e = server.env({Service::ModrinthCdn, Service::ModrinthApi});
  e["HOME"] = tmp.path().string();
  e["APPDATA"] = (tmp / "appdata").string();
  e["XDG_CONFIG_HOME"] = (tmp / "cfg").string();
  auto run = test::invoke("import_modpack", Json{{"path", pack.string()}}.dump(), e);
  ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
  auto answer = run.answer();
  EXPECT_EQ(answer["files"], 1);
  EXPECT_EQ(answer["overrides"], 1);
  auto dir = tmp / "appdata/.minecraft/instances" / answer["instanceId"].get<std::string>();
  EXPECT_EQ(test::read_file(dir / "mods/a.jar"), jar_a);
  bool done = false;
  // The event name is tested first, so payload is read only for import-progress; once one event
  // matches, done stays true.
  for (const auto& ev : run.events()) done |= ev["event"] == "import-progress" && ev["payload"]["stage"] == "done";
  EXPECT_TRUE(done);
}

}  // namespace
}  // namespace ostrel::mrpack
