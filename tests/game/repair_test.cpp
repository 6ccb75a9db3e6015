/*
 * Damages an installed game version in a temporary folder, runs the repair against a local HTTP
 * server, and compares the report, the files on disk, the request counts and the progress messages
 * with what was broken. The fixture constructor serves the files and builds a version JSON
 * carrying their URLs, sizes and hashes. A fixture test calls install() for a good copy on disk,
 * then breaks the disk, the server or both, then calls repair(). The RepairFiles tests need no
 * server: they check the match rule, the worker count and the parallel verification directly.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "core/app.h"
#include "core/digest.h"
#include "game/repair.h"
#include "game/version_profile.h"
#include "install_fixtures.h"
#include "support/temp_dir.h"

namespace ostrel::game {
namespace {

namespace fs = std::filesystem;
using test::Served;
using test::TempDir;

// Has no path key, unlike the library entries: the client jar's place follows from the version id,
// as versions/1.0/1.0.jar.
Json download_of(const Served& f) { return {{"url", f.url}, {"sha1", f.sha1}, {"size", f.size}}; }

// A small installed version whose every file the local server also serves.
class Repair : public ::testing::Test, public test::NetFixture {
 protected:
  // The order matters, because each document embeds the URL and hash of what it points to: plain
  // files first, then the asset index, the version JSON, and last the manifest. A body changed
  // after that point no longer matches its recorded hash, which is how the tests imitate a faulty
  // server.
  Repair() {
    client_jar = srv_.serve("/data/client.jar", test::bytes_of(3000, 1));
    lib_a = srv_.serve("/libs/a-1.jar", test::bytes_of(2000, 2));
    lib_b = srv_.serve("/libs/b-1.jar", test::bytes_of(1500, 3));
    lib_c = srv_.serve("/libs/c-1.jar", test::bytes_of(700, 4));
    native = srv_.serve("/libs/n-1-natives-linux.jar", test::bytes_of(900, 5));
    // Every body gets its own length (100, 101, 102) and seed, so the three objects have different
    // hashes and no two share a path on disk.
    for (int i = 0; i < 3; ++i) {
      std::string body = test::bytes_of(100 + i, 10 + i);
      std::string h = sha1_hex(body);
      // The index stores just hash and size, so an object's URL has to be built from a base
      // address plus the first two hash digits and the full hash. The server path must have that
      // same shape.
      objects.push_back(srv_.serve("/" + h.substr(0, 2) + "/" + h, body));
    }
    Json index = {{"objects", Json::object()}};
    for (int i = 0; i < 3; ++i)
      index["objects"]["minecraft/o" + std::to_string(i)] = {{"hash", objects[i].sha1}, {"size", objects[i].size}};
    asset_index = srv_.serve("/idx/a1.json", dump_compact(index));

    Json lib_b_entry = test::artifact_library("x:b:1", "x/b/1/b-1.jar", lib_b);
    lib_b_entry["downloads"]["artifact"]["sha1"] = upper(lib_b.sha1);  // case does not matter
    // No sha1 here, so this library can be checked by its size of 700 bytes alone.
    Json lib_c_entry = {{"name", "x:c:1"},
                        {"downloads", {{"artifact", {{"path", "x/c/1/c-1.jar"}, {"url", lib_c.url}, {"size", lib_c.size}}}}}};
    // Four libraries have a download and x:local:1 has an empty URL. install() never writes that
    // last one, so every report counts it in localMissing and not in missing or failed, since
    // there is nowhere to fetch it from.
    version = {
        {"id", "1.0"},
        {"mainClass", "net.minecraft.client.main.Main"},
        {"assets", "a1"},
        {"assetIndex", {{"id", "a1"}, {"url", asset_index.url}, {"sha1", asset_index.sha1}, {"size", asset_index.size}}},
        {"downloads", {{"client", download_of(client_jar)}}},
        {"libraries",
         {test::artifact_library("x:a:1", "x/a/1/a-1.jar", lib_a), lib_b_entry, lib_c_entry,
          {{"name", "x:n:1"},
           {"natives", {{"linux", "natives-linux"}}},
           {"downloads", {{"classifiers", {{"natives-linux", {{"path", "x/n/1/n-1-natives-linux.jar"},
                                                              {"url", native.url},
                                                              {"sha1", native.sha1},
                                                              {"size", native.size}}}}}}}},
          {{"name", "x:local:1"}, {"downloads", {{"artifact", {{"path", "x/local/1/local-1.jar"}, {"url", ""}}}}}}}},
    };
    // These exact bytes are served, hashed into the manifest and written by install(). The same
    // JSON printed with other spacing has another hash and counts as corrupt.
    version_text = dump_compact(version);
    version_json = srv_.serve("/v1/1.0.json", version_text);
    // The wanted version comes second, after an entry with unusable values, so a lookup that took
    // the first entry instead of matching the id would fail.
    srv_.serve_json("/mc/game/version_manifest_v2.json",
                    {{"versions", {{{"id", "0.9"}, {"url", "x"}, {"sha1", "y"}},
                                   {{"id", "1.0"}, {"url", version_json.url}, {"sha1", version_json.sha1}}}}});
  }

  static std::string upper(std::string s) {
    // The cast to unsigned char is required: toupper is undefined for negative values, which a
    // plain char may hold.
    for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
  }

  // Everything in place as the installer leaves it.
  void install() {
    // Writes over whatever is there, so a test that loops can call install() again to undo the
    // damage of its previous pass.
    test::write_file(g_ / "versions/1.0/1.0.json", version_text);
    test::write_file(g_ / "versions/1.0/1.0.jar", client_jar.content);
    test::write_file(g_ / "versions/1.0/natives/n.so", "unpacked");
    test::write_file(lib("x/a/1/a-1.jar"), lib_a.content);
    test::write_file(lib("x/b/1/b-1.jar"), lib_b.content);
    test::write_file(lib("x/c/1/c-1.jar"), lib_c.content);
    test::write_file(lib("x/n/1/n-1-natives-linux.jar"), native.content);
    test::write_file(g_ / "assets/indexes/a1.json", asset_index.content);
    for (const auto& o : objects) test::write_file(object(o), o.content);
  }
  fs::path lib(const std::string& rel) const { return g_ / "libraries" / rel; }
  // An object lies under the first two digits of its hash and is named by the whole hash, which is
  // also the name a failure message shows for it.
  fs::path object(const Served& o) const { return g_ / "assets/objects" / o.sha1.substr(0, 2) / o.sha1; }

  Result<RepairReport> repair(const std::string& version) {
    return repair_version_files(g_.path(), version, reporter, runtime_);
  }

  // Downloads must not leave partial files behind, whether they succeeded or failed. The walk
  // covers the whole game folder, because a partial file may lie beside any target.
  void expect_no_side_files() {
    for (const auto& e : fs::recursive_directory_iterator(g_.path()))
      EXPECT_EQ(e.path().filename().string().find(".part"), std::string::npos) << e.path();
  }

  TempDir g_;
  TaskRuntime runtime_;
  Served client_jar, lib_a, lib_b, lib_c, native, asset_index, version_json;
  std::vector<Served> objects;
  // Kept in parsed form so tests can print it with other whitespace: the same profile with a
  // different hash.
  Json version;
  std::string version_text;
};

TEST_F(Repair, CorruptLibraryAndAssetAndMissingAssetAreFetchedAgain) {
  install();
  // At their own sizes, with other bytes: only their SHA-1 tells.
  test::write_file(lib("x/a/1/a-1.jar"), test::bytes_of(2000, 99));
  test::write_file(object(objects[0]), std::string(objects[0].content.size(), '#'));
  fs::remove(object(objects[1]));

  // The surrounding spaces are deliberate: the id is trimmed, and the report below says "1.0".
  auto r = repair("  1.0 ");
  ASSERT_TRUE(r.ok()) << r.error();
  // Ten checked files are the version JSON, the asset index, the client jar, three libraries, the
  // native jar and three objects. Two were altered and one removed, so 2 + 1 = 3 repaired.
  EXPECT_EQ(dump_compact(r->to_json()),
            R"({"versionId":"1.0","checked":10,"corrupt":2,"missing":1,"repaired":3,"failed":[],"localMissing":1})");
  EXPECT_EQ(test::read_file(lib("x/a/1/a-1.jar")), lib_a.content);
  EXPECT_EQ(test::read_file(object(objects[0])), objects[0].content);
  EXPECT_EQ(test::read_file(object(objects[1])), objects[1].content);
  // Only the three bad files were asked for; the natives stay, no native jar was fetched.
  EXPECT_EQ(srv_.hits(lib_a.path), 1u);
  EXPECT_EQ(srv_.hits(objects[0].path), 1u);
  EXPECT_EQ(srv_.hits(objects[1].path), 1u);
  EXPECT_EQ(srv_.hits(lib_b.path) + srv_.hits(lib_c.path) + srv_.hits(native.path) + srv_.hits(client_jar.path), 0u);
  EXPECT_TRUE(fs::exists(g_ / "versions/1.0/natives/n.so"));
  expect_no_side_files();

  ASSERT_GE(sent.size(), 4u);
  EXPECT_EQ(sent.front().stage, "profile");
  EXPECT_EQ(sent.front().label, "Сверка профилей версии с манифестом Mojang…");
  EXPECT_EQ(sent.front().percent, 1u);
  // The cast in the last return gives both returns the type const ProgressPayload*, without which
  // the lambda's return type could not be deduced.
  auto find_label = [&](const std::string& label) {
    for (const auto& p : sent)
      if (p.label == label) return &p;
    return static_cast<const ProgressPayload*>(nullptr);
  };
  // Eight and not ten: the version JSON and the asset index are counted in the report but not in
  // this step, as they must be good before the list of other files can be drawn up.
  const ProgressPayload* verified = find_label("Проверка файлов (8/8)…");
  ASSERT_TRUE(verified);
  EXPECT_EQ(verified->percent, 70u);
  // Verification ends at 70 percent and downloading starts there, so the bar does not jump back;
  // the downloads then fill it up to 99, and 100 is left for the closing message.
  const ProgressPayload* start = find_label("Перекачивание файлов (0/3)…");
  ASSERT_TRUE(start);
  EXPECT_EQ(start->percent, 70u);
  const ProgressPayload* end = find_label("Перекачивание файлов (3/3)…");
  ASSERT_TRUE(end);
  EXPECT_EQ(end->percent, 99u);
  EXPECT_EQ(sent.back().stage, "done");
  EXPECT_EQ(sent.back().label, "Проверка завершена");
  EXPECT_EQ(sent.back().percent, 100u);

  // A second run finds nothing to do.
  auto again = repair("1.0");
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(again->corrupt + again->missing + again->repaired, 0u);
}

TEST_F(Repair, TheJarPlacedForABootLayerLoaderFollowsTheRepairedParent) {
  install();
  const std::string id = "1.0-forge-1";
  test::write_json(g_ / "versions" / id / (id + ".json"),
                   {{"id", id},
                    {"inheritsFrom", "1.0"},
                    {"mainClass", "cpw.mods.bootstraplauncher.BootstrapLauncher"},
                    {"arguments", {{"jvm", {"-DignoreList=client-extra,forge-,${version_name}.jar"}}}}});
  // The copy a launch placed, linked to a parent jar that has since been damaged.
  const fs::path parent = g_ / "versions/1.0/1.0.jar";
  // With ${version_name} replaced by the id, the ignore list above names this very file,
  // 1.0-forge-1.jar.
  const fs::path placed = g_ / "versions" / id / (id + ".jar");
  // The damaged jar keeps the right size of 3000 bytes, so its hash alone gives it away.
  test::write_file(parent, test::bytes_of(3000, 42));
  // A hard link shares the parent's data. If the repair replaces the parent by renaming a new file
  // over it, this name stays on the damaged bytes until it is linked again.
  fs::create_hard_link(parent, placed);

  auto r = repair(id);
  ASSERT_TRUE(r.ok()) << r.error();
  // Reading front() of an empty list is no problem here: gtest evaluates the streamed message only
  // when the check fails.
  EXPECT_TRUE(r->failed.empty()) << r->failed.front();
  EXPECT_EQ(r->corrupt, 1u);
  EXPECT_EQ(test::read_file(parent), client_jar.content);
  EXPECT_EQ(test::read_file(placed), client_jar.content);
  // Equal bytes could also come from a separate copy; equivalent() demands that both names still
  // lead to one file.
  EXPECT_TRUE(fs::equivalent(placed, parent));
  expect_no_side_files();
}

TEST_F(Repair, LoaderChildParentJsonNativesAndFailures) {
  install();
  // A loader version on top: not in the manifest, so only its parent is compared.
  test::write_json(g_ / "versions/fabric-loader-0.1-1.0/fabric-loader-0.1-1.0.json",
                   {{"id", "fabric-loader-0.1-1.0"}, {"inheritsFrom", "1.0"}, {"mainClass", "Knot"}});
  test::write_file(g_ / "versions/1.0/1.0.json", dump_pretty(version));  // same profile, other bytes
  test::write_file(lib("x/n/1/n-1-natives-linux.jar"), "torn");
  // The index has to be fetched before the objects can be listed. The total of 10 below shows that
  // they were still checked in the same run.
  fs::remove(g_ / "assets/indexes/a1.json");
  fs::remove(g_ / "versions/1.0/1.0.jar");
  // The client jar is now gone from both disk and server, so it counts as missing and then as
  // failed with a 404.
  srv_.remove(client_jar.path);
  test::write_file(lib("x/b/1/b-1.jar"), "short");
  srv_.serve(lib_b.path, test::bytes_of(1500, 77));  // the server's copy is wrong too

  // A display name instead of a folder name: it resolves to the installed fabric-loader-0.1-1.0,
  // which the report then carries as its id.
  auto r = repair("Fabric 1.0");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->version_id, "fabric-loader-0.1-1.0");
  // The loader's own JSON is not counted, so the total is the same as for plain 1.0. The 3 corrupt
  // and 2 missing files split into 3 repaired and 2 failed.
  EXPECT_EQ(r->checked, 10u);
  EXPECT_EQ(r->corrupt, 3u);   // 1.0.json, b-1.jar, the native jar
  EXPECT_EQ(r->missing, 2u);   // the asset index, the client jar
  EXPECT_EQ(r->repaired, 3u);  // 1.0.json, the index, the native jar
  EXPECT_EQ(r->local_missing, 1u);
  ASSERT_EQ(r->failed.size(), 2u);
  // Sorted so the checks do not depend on the order in which downloads end; "1.0.jar" comes before
  // "b-1.jar".
  std::sort(r->failed.begin(), r->failed.end());
  EXPECT_EQ(r->failed[0].rfind("1.0.jar: ", 0), 0u) << r->failed[0];
  EXPECT_NE(r->failed[0].find("ответил ошибкой 404"), std::string::npos) << r->failed[0];
  EXPECT_EQ(r->failed[1].rfind("b-1.jar: ", 0), 0u) << r->failed[1];
  EXPECT_NE(r->failed[1].find("файл не совпал с контрольной суммой"), std::string::npos) << r->failed[1];

  EXPECT_EQ(test::read_file(g_ / "versions/1.0/1.0.json"), version_text);
  EXPECT_EQ(test::read_file(lib("x/n/1/n-1-natives-linux.jar")), native.content);
  EXPECT_EQ(test::read_file(g_ / "assets/indexes/a1.json"), asset_index.content);
  EXPECT_EQ(test::read_file(lib("x/b/1/b-1.jar")), "short");  // kept: nothing better came
  // A fresh native jar means the next launch unpacks again.
  EXPECT_FALSE(fs::exists(g_ / "versions/fabric-loader-0.1-1.0/natives"));
  EXPECT_TRUE(fs::exists(g_ / "versions/1.0/natives/n.so"));
  expect_no_side_files();
}

TEST_F(Repair, WithoutNetworkEveryFileIsStillVerified) {
  install();
  fs::remove(object(objects[0]));
  test::ScopedEnv off;
  // Redirects the manifest and the asset objects to a port where nothing listens. Library URLs
  // come from the version JSON and still work, but those files are intact.
  for (const char* v : {"OSTREL_MOJANG_META_URL", "OSTREL_RESOURCES_URL"}) off.set(v, "https://127.0.0.1:1");
  auto r = repair("1.0");
  ASSERT_TRUE(r.ok()) << r.error();
  // One less than the usual 10: without the manifest there is no hash to compare the version JSON
  // with, so it is left out of the count while the other nine are checked.
  EXPECT_EQ(r->checked, 9u);  // the manifest was not reached
  EXPECT_EQ(r->missing, 1u);
  EXPECT_EQ(r->repaired, 0u);
  ASSERT_EQ(r->failed.size(), 1u);
  EXPECT_EQ(r->failed[0].rfind(objects[0].sha1 + ": ", 0), 0u) << r->failed[0];
  EXPECT_NE(r->failed[0].find("нет соединения с 127.0.0.1:1"), std::string::npos) << r->failed[0];
}

TEST_F(Repair, NothingIsDeletedBeforeItsReplacementHasPassed) {
  struct Case {
    const char* name;
    std::function<void()> break_service;
    std::string failed_prefix;
    std::string failed_cause;
  };
  // Three ways a download can go wrong: no file at all, 2000 bytes with another hash, and 1000
  // bytes where 2000 are expected. Each has its own cause in the message.
  const Case cases[] = {
      {"library service down",
       [&] { srv_.remove(lib_a.path); }, "a-1.jar: ", "ответил ошибкой 404"},
      {"library served wrong",
       [&] { srv_.serve(lib_a.path, test::bytes_of(2000, 55)); }, "a-1.jar: ", "файл не совпал с контрольной суммой"},
      {"library served short",
       [&] { srv_.serve(lib_a.path, test::bytes_of(1000, 2)); }, "a-1.jar: ", "получено"},
  };
  for (const auto& c : cases) {
    install();
    const std::string damaged = test::bytes_of(2000, 99);  // same size, other bytes
    test::write_file(lib("x/a/1/a-1.jar"), damaged);
    // The version JSON differs from the manifest and cannot be fetched either.
    const std::string old_json = dump_pretty(version);
    // Still valid JSON, so the repair can go on with the copy on disk after failing to fetch the
    // listed one.
    test::write_file(g_ / "versions/1.0/1.0.json", old_json);
    srv_.remove(version_json.path);
    c.break_service();
    auto r = repair("1.0");
    // The call succeeds even though nothing could be fixed: failures of single files go into the
    // report's failed list and do not end the run.
    ASSERT_TRUE(r.ok()) << c.name << ": " << r.error();
    EXPECT_EQ(r->repaired, 0u) << c.name;
    ASSERT_EQ(r->failed.size(), 2u) << c.name;
    std::sort(r->failed.begin(), r->failed.end());
    EXPECT_EQ(r->failed[0].rfind("1.0.json: ", 0), 0u) << c.name << ": " << r->failed[0];
    EXPECT_EQ(r->failed[1].rfind(c.failed_prefix, 0), 0u) << c.name << ": " << r->failed[1];
    EXPECT_NE(r->failed[1].find(c.failed_cause), std::string::npos) << c.name << ": " << r->failed[1];
    EXPECT_EQ(test::read_file(lib("x/a/1/a-1.jar")), damaged) << c.name;
    EXPECT_EQ(test::read_file(g_ / "versions/1.0/1.0.json"), old_json) << c.name;
    expect_no_side_files();
    // The server is shared by all passes, so both paths get their right content back; otherwise
    // the next case would start with the breakage of this one.
    srv_.serve(lib_a.path, lib_a.content);
    srv_.serve(version_json.path, version_text);
  }
}

TEST_F(Repair, ADamagedVersionJsonIsFetchedAgainByRepairAndLaunch) {
  struct Case {
    const char* name;
    std::string on_disk;
    std::string first_answer;  // served once before the right one
  };
  // The cuts differ, a half on disk and a third from the server, so the bad answer cannot pass for
  // the file already there.
  const Case cases[] = {
      {"cut short on disk, cut short once more", version_text.substr(0, version_text.size() / 2),
       version_text.substr(0, version_text.size() / 3)},
      {"not JSON on disk, a wrong page once", "<html>oops</html>", "<html>still not it</html>"},
  };
  for (const auto& c : cases) {
    // Both entry points must recover by themselves, so each case runs twice, from a fresh install
    // and with a fresh counter.
    for (const char* how : {"repair", "launch"}) {
      install();
      test::write_file(g_ / "versions/1.0/1.0.json", c.on_disk);
      // Shared because the handler keeps its own copy of the pointer and stays registered on the
      // server after this pass ends.
      auto calls = std::make_shared<int>(0);
      srv_.server().route("GET", version_json.path, [&, calls](const test::Request&) {
        return test::Reply::json(++*calls == 1 ? c.first_answer : version_text);
      });
      if (std::string(how) == "repair") {
        auto r = repair("1.0");
        ASSERT_TRUE(r.ok()) << c.name << ": " << r.error();
        EXPECT_EQ(r->repaired, 1u) << c.name;
        EXPECT_TRUE(r->failed.empty()) << c.name << ": " << r->failed.front();
      } else {
        Status st = load_version_profile(g_.path(), "1.0", client, reporter);
        ASSERT_TRUE(st.ok()) << c.name << ": " << st.error();
      }
      EXPECT_EQ(test::read_file(g_ / "versions/1.0/1.0.json"), version_text) << c.name << " by " << how;
      // Exactly two requests: the first answer is rejected and the second accepted. One would mean
      // the bad page was taken, and more would mean needless retries.
      EXPECT_EQ(*calls, 2) << c.name << " by " << how;
      expect_no_side_files();
    }
  }
  // A damaged loader version that Mojang does not list keeps its own error.
  test::write_file(g_ / "versions/fabric-x/fabric-x.json", "{");
  Status st = load_version_profile(g_.path(), "fabric-x", client, reporter);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().rfind("Повреждён файл ", 0), 0u) << st.error();
}

TEST_F(Repair, AVersionThatIsNotInstalledSendsNothing) {
  install();
  // Covers an unknown id, a loader name with no such loader installed, and an empty name. Each is
  // refused before the first request or progress message, as the two checks after the loop show.
  for (const char* v : {"1.1", "Fabric 1.0", ""}) {
    auto r = repair(v);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Эта версия ещё не скачана — запустите установку, и лаунчер скачает все файлы сам.");
  }
  EXPECT_TRUE(sent.empty());
  EXPECT_EQ(srv_.total_hits(), 0u);
}

TEST(RepairFiles, MatchRules) {
  TempDir t;
  test::write_file(t / "f", "hello");
  test::write_file(t / "empty", "");
  fs::create_directories(t / "dir");
  const std::string h = sha1_hex("hello");
  std::string upper_h = h;
  for (auto& c : upper_h) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct Case {
    const char* what;
    RepairFile file;
    bool matches;
  };
  // A given size or hash must match, and the hash must be complete, though its case is ignored.
  // With neither given, a regular file that is not empty is enough. The body "hello" is 5 bytes
  // long, so a size of 6 fails even with the right hash.
  const std::vector<Case> cases = {
      {"sha1 and size", {5, "", t / "f", h}, true},
      {"upper-case sha1", {std::nullopt, "", t / "f", upper_h}, true},
      {"other sha1", {5, "", t / "f", std::string(40, '0')}, false},
      {"sha1 with a prefix only", {5, "", t / "f", h.substr(0, 39)}, false},
      {"other size", {6, "", t / "f", h}, false},
      {"size only", {5, "", t / "f", std::nullopt}, true},
      {"neither, not empty", {std::nullopt, "", t / "f", std::nullopt}, true},
      {"neither, empty", {std::nullopt, "", t / "empty", std::nullopt}, false},
      {"a folder", {std::nullopt, "", t / "dir", std::nullopt}, false},
      {"absent", {std::nullopt, "", t / "none", std::nullopt}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(file_matches(c.file), c.matches) << c.what;

  // A count of 0 gives 4 workers; other counts are held between 2 and 8, so 1 becomes 2 and 12
  // becomes 8.
  std::vector<std::pair<unsigned, unsigned>> workers = {{0, 4}, {1, 2}, {2, 2}, {3, 3}, {8, 8}, {9, 8}, {12, 8}};
  for (auto [cpus, expected] : workers) EXPECT_EQ(verify_worker_count(cpus), expected) << cpus;
}

TEST(RepairFiles, VerificationFindsEveryBadEntryWithAnyWorkerCount) {
  TempDir t;
  std::vector<RepairFile> list;
  std::set<size_t> bad;
  for (size_t i = 0; i < 23; ++i) {
    std::string body = "file " + std::to_string(i);
    // Damages 2, 7, 12, 17 and 22. "damaged" has 7 bytes, like "file 12", so the last three keep
    // their size and are found by hash, while the first two already differ in size.
    test::write_file(t / std::to_string(i), i % 5 == 2 ? "damaged" : body);
    if (i % 5 == 2) bad.insert(i);
    list.push_back({body.size(), "", t / std::to_string(i), sha1_hex(body)});
  }
  for (unsigned w : {2u, 3u, 8u}) {
    std::vector<ProgressPayload> sent;
    // The callback may run on several verifying threads, so access to the vector is locked.
    std::mutex mu;
    ProgressReporter progress([&](const ProgressPayload& p) {
      std::lock_guard lk(mu);
      sent.push_back(p);
    });
    auto found = verify_files(list, progress, w);
    EXPECT_EQ(std::set<size_t>(found.begin(), found.end()), bad) << w;
    // The set comparison hides repeats; the plain count catches an index that two workers both
    // reported.
    EXPECT_EQ(found.size(), bad.size());
    ASSERT_FALSE(sent.empty());
    // Whatever order the workers finish in, the last message must be the complete count.
    EXPECT_EQ(sent.back().label, "Проверка файлов (23/23)…");
    EXPECT_EQ(sent.back().percent, 70u);
    EXPECT_EQ(sent.back().current, 23u);
  }
}

}  // namespace
}  // namespace ostrel::game
