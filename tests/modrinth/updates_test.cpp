// The mod update check and one mod's update against a local Modrinth: files
// identified by their SHA-1, newer versions for the loader and game version,
// and a swap that keeps a switched-off mod off and the old file until the new
// one is verified.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/digest.h"
#include "core/game_dir.h"
#include "core/http.h"
#include "core/json.h"
#include "core/text.h"
#include "modrinth/updates.h"
#include "support/https_server.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace ostrel::modrinth {
namespace {

using test::HttpsServer;
using test::Reply;
using test::Request;
using test::ScopedEnv;

// Builds an instance by hand: a label in instance.json and files in the mods folder, whose content
// matters only for its digest. Tests must write the label before a check, because the loader and
// game version sent to Modrinth are taken from it.
class ModUpdatesTest : public ::testing::Test {
 protected:
  test::TempDir dir;
  HttpsServer server;
  ScopedEnv env{server, {Service::ModrinthApi, Service::ModrinthCdn}};

  void SetUp() override { set_game_dir_override(dir.path()); }
  void TearDown() override { set_game_dir_override(std::nullopt); }

  fs::path inst() const { return dir / "instances/inst1"; }
  void label(const std::string& version) {
    test::write_file(inst() / "instance.json", Json{{"id", "inst1"}, {"version", version}}.dump());
  }
  void mod(const std::string& name, const std::string& content) { test::write_file(inst() / "mods" / name, content); }
  // Holds the fields the update check works with; the publication date decides whether a version
  // is newer.
  static Json version(const std::string& id, const std::string& project, const std::string& number,
                      const std::string& date) {
    return Json{{"id", id}, {"project_id", project}, {"version_number", number}, {"date_published", date}};
  }
};

// The game version is examined before the loader: "Release latest" fails on its version, while
// "Release 1.21.1" gets past that and fails for having no supported loader. Quilt is answered like
// a vanilla install here.
TEST_F(ModUpdatesTest, LabelsThatCannotBeUpdated) {
  struct Case {
    const char* label;
    const char* error;
  } cases[] = {
      {"Release 1.21.1", "В ванильной установке нет модов для обновления"},
      {"Quilt 1.21.1", "В ванильной установке нет модов для обновления"},
      {"Release latest", "Не удалось определить версию игры установки"},
      {"Fabric", "Не удалось определить версию игры установки"},
  };
  // With a mod present, the absence of requests below is due to the label and not to an empty
  // folder.
  mod("a.jar", "A");
  for (const auto& c : cases) {
    label(c.label);
    auto r = check_mod_updates({game_dir(), "inst1"});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.error) << c.label;
  }
  // An instance without a readable instance.json fails at that file, before any mods are
  // considered.
  auto missing = check_mod_updates({game_dir(), "nothing"});
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with("Не удалось прочитать ")) << missing.error();
  EXPECT_EQ(server.request_count(), 0u);
}

TEST_F(ModUpdatesTest, NoModsMeansNoRequest) {
  label("Fabric 1.21.1");
  // Only mod files count. A folder with other files is treated as empty, and the check succeeds
  // without asking Modrinth.
  test::write_file(inst() / "mods/readme.txt", "not a mod");
  auto r = check_mod_updates({game_dir(), "inst1"});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->to_json().dump(), R"({"updates":[],"known":0,"unknown":0})");
  EXPECT_EQ(server.request_count(), 0u);
}

// Covers the rules for an update. The version must have another id and a strictly later date: "a"
// is newer by one second and is reported, "same" has a later date but the same id, and "older" has
// another id but an equal date, so both are left out. A switched-off mod is checked like the
// others.
TEST_F(ModUpdatesTest, ReportsNewerVersionsWithTitles) {
  label("NeoForge 1.21.1");
  mod("B.jar.disabled", "bee");
  mod("a.jar", "ay");
  mod("copy-of-a.jar", "ay");
  mod("same.jar", "same");
  mod("older.jar", "older");
  mod("stranger.jar", "unknown to Modrinth");
  const std::string a = sha1_hex("ay"), b = sha1_hex("bee"), same = sha1_hex("same"), older = sha1_hex("older");
  // Both answers are keyed by the SHA-1 of the file, which is how a version finds its way back to
  // a file name. Two files with equal content share one entry and are both reported.
  Json current{{a, version("va1", "pa", "1.0", "2024-01-01T00:00:00Z")},
               {b, version("vb1", "pb", "2.0", "2024-02-01")},
               {same, version("vs", "ps", "1", "2024-01-01")},
               {older, version("vo2", "po", "2", "2024-05-01")}};
  Json newer{{a, version("va2", "pa", "1.1", "2024-01-01T00:00:01Z")},
             {b, version("vb2", "pb", "2.1", "2024-03-01")},
             {same, version("vs", "ps", "1", "2025-01-01")},
             {older, version("vo1", "po", "1", "2024-05-01")}};
  server.route("POST", "/v2/version_files", [current](const Request&) { return Reply::json(current.dump()); });
  server.route("POST", "/v2/version_files/update", [newer](const Request&) { return Reply::json(newer.dump()); });
  server.route("GET", "/v2/projects", [](const Request&) {
    // The first entry for an id decides. The title of "pa" is a number, so it becomes empty, and
    // the later entry with a proper title does not replace it.
    return Reply::json(R"([{"id":"pb","title":"Bee Mod"},{"id":"pa","title":7},{"id":"pa","title":"Later"}])");
  });

  auto r = check_mod_updates({game_dir(), "inst1"});
  ASSERT_TRUE(r) << r.error();
  // Files are sorted without regard to case, which puts "B.jar.disabled" between "a.jar" and
  // "copy-of-a.jar".
  EXPECT_EQ(r->to_json().dump(),
            R"({"updates":[)"
            R"({"file":"a.jar","projectId":"pa","title":"","current":"1.0","latest":"1.1","versionId":"va2"},)"
            R"({"file":"B.jar.disabled","projectId":"pb","title":"Bee Mod","current":"2.0","latest":"2.1","versionId":"vb2"},)"
            R"({"file":"copy-of-a.jar","projectId":"pa","title":"","current":"1.0","latest":"1.1","versionId":"va2"}],)"
            R"("known":4,"unknown":2})");

  auto update_req = server.requests_to("/v2/version_files/update");
  ASSERT_EQ(update_req.size(), 1u);
  Json body = Json::parse(update_req[0].body);
  EXPECT_EQ(body["loaders"].dump(), R"(["neoforge"])");
  EXPECT_EQ(body["game_versions"].dump(), R"(["1.21.1"])");
  EXPECT_EQ(body["algorithm"], "sha1");
  // One digest is sent per file, so the two equal files make six and not five.
  EXPECT_EQ(body["hashes"].size(), 6u);
  auto projects = server.requests_to("/v2/projects");
  ASSERT_EQ(projects.size(), 1u);
  // The ids follow the order of the reported updates, and "pa" appears twice for its two files.
  EXPECT_EQ(projects[0].params.at("ids"), R"(["pa","pb","pa"])");

  // Without the project lookup the updates still come, untitled.
  server.add_fault(test::Fault::answer("/v2/projects", 500));
  auto untitled = check_mod_updates({game_dir(), "inst1"});
  ASSERT_TRUE(untitled) << untitled.error();
  ASSERT_EQ(untitled->updates.size(), 3u);
  // Index 1 is the mod that was called "Bee Mod" in the first check, so the empty title shows the
  // effect of the failed lookup.
  EXPECT_EQ(untitled->updates[1].title, "");

  // Titles can be missing, but the list of newer versions cannot: when that request fails, the
  // whole check fails.
  server.add_fault(test::Fault::answer("/v2/version_files/update", 502));
  auto down = check_mod_updates({game_dir(), "inst1"});
  ASSERT_FALSE(down);
  EXPECT_EQ(down.error(), "Modrinth: сервер " + host_of(server.url()) + " ответил ошибкой 502");
}

// Adds the two addresses an update needs, the version's description and its file, to the instance
// of the base fixture.
class UpdateMod : public ModUpdatesTest {
 protected:
  void serve_version(const std::string& id, const std::string& filename, const std::string& content,
                     std::optional<std::string> sha1) {
    // The id is part of the file address, so two versions can offer the same file name with
    // different content, as "bad" and "nosha" do below.
    Json file{{"url", server.url() + "/files/" + id + "/" + filename}, {"filename", filename}, {"primary", true}};
    // Without a value the hashes field is left out entirely, which gives a version that cannot be
    // verified.
    if (sha1) file["hashes"] = {{"sha1", *sha1}};
    Json v{{"id", id}, {"files", Json::array({file})}};
    server.route("GET", "/v2/version/" + id, [v](const Request&) { return Reply::json(v.dump()); });
    server.route("GET", "/files/" + id + "/" + filename, [content](const Request&) { return Reply::text(content); });
  }
};

// The published name has no ".disabled" suffix. It is carried over from the old file, so
// "a.jar.disabled" becomes "a-2.jar.disabled", and the returned name is the one on disk.
TEST_F(UpdateMod, KeepsADisabledModOffAndRemovesTheOldFile) {
  mod("a.jar.disabled", "old");
  serve_version("v2", "a-2.jar", "new", sha1_hex("new"));
  auto r = update_mod({game_dir(), "inst1"}, "a.jar.disabled", "v2");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, "a-2.jar.disabled");
  EXPECT_EQ(test::read_file(inst() / "mods/a-2.jar.disabled"), "new");
  EXPECT_FALSE(fs::exists(inst() / "mods/a.jar.disabled"));
}

// When old and new names are equal, the old file must not be deleted as a separate step
// afterwards, because that would remove the new one.
TEST_F(UpdateMod, SameNameIsReplacedInOneStep) {
  mod("a.jar", "old");
  serve_version("v2", "a.jar", "new", sha1_hex("new"));
  auto r = update_mod({game_dir(), "inst1"}, "a.jar", "v2");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, "a.jar");
  EXPECT_EQ(test::read_file(inst() / "mods/a.jar"), "new");
  // The download uses a ".new" name beside the target, and none may be left once it has taken the
  // final name.
  EXPECT_FALSE(fs::exists(inst() / "mods/a.jar.new"));
}

TEST_F(UpdateMod, FailuresLeaveTheOldFile) {
  mod("a.jar", "old");
  // The served bytes differ from the ones the digest was made from, so this version downloads but
  // fails verification.
  serve_version("bad", "a-2.jar", "tampered", sha1_hex("new"));
  serve_version("nosha", "a-2.jar", "new", std::nullopt);
  server.route("GET", "/v2/version/nofile", [](const Request&) { return Reply::json(R"({"files":[]})"); });
  server.route("GET", "/v2/version/broken", [](const Request&) { return Reply::text("<html>", 404); });
  // The first two cases stop at the file name, before the version matters: one name leaves the
  // mods folder and the other does not exist. A version without a sha1 is refused here, although
  // installing a mod accepts a file without hashes.
  struct Case {
    const char* file;
    const char* version;
    const char* error;  // the start of the text
  } cases[] = {
      {"../a.jar", "bad", "Некорректное имя файла мода"},
      {"gone.jar", "bad", "Файл gone.jar не найден"},
      {"a.jar", "nofile", "У новой версии нет файла для скачивания"},
      {"a.jar", "nosha", "У новой версии нет sha1"},
      {"a.jar", "broken", "Modrinth: "},
      {"a.jar", "bad", "не скачался"},
  };
  for (const auto& c : cases) {
    auto r = update_mod({game_dir(), "inst1"}, c.file, c.version);
    ASSERT_FALSE(r) << c.version;
    EXPECT_TRUE(r.error().starts_with(c.error)) << r.error();
  }
  // All the cases ran against the same folder, so one check at the end shows that none of them
  // touched the old file.
  EXPECT_EQ(test::read_file(inst() / "mods/a.jar"), "old");
  EXPECT_FALSE(fs::exists(inst() / "mods/a-2.jar"));
  // A path-like version id stays one segment of the request.
  (void)update_mod({game_dir(), "inst1"}, "a.jar", "../project/x");
  // Unescaped, "/v2/version/../project/x" would resolve to "/v2/project/x", so a request at that
  // address would mean the id had escaped its segment.
  EXPECT_EQ(server.requests_to("/v2/project/x").size(), 0u);
}

// A stand-in for a case-insensitive file system's check: names in one folder
// that differ only in ASCII case are one file.
bool folds_case(const fs::path& a, const fs::path& b) {
  // Only the file name is compared without case; the folders must be equal as written.
  return a.parent_path() == b.parent_path() && lower_ascii(a.filename().string()) == lower_ascii(b.filename().string());
}

// Renaming "Sodium.jar" to "sodium.jar" makes two files on one system and a single file on
// another. The same-file check decides whether the old name may be deleted: if it denotes the new
// file, deleting it would lose the mod.
TEST_F(UpdateMod, ANameThatDiffersOnlyInCaseKeepsTheNewFile) {
  struct Case {
    const char* what;
    SameFileCheck same_file;
    bool old_removed;  // on a case-folding system the "old" name is the new file
  } cases[] = {
      {"case-sensitive", platform::same_file, true},
      {"case-folding", folds_case, false},
  };
  for (const auto& c : cases) {
    // Both cases use the same names, so the files of the first must be gone before the second
    // begins.
    fs::remove_all(inst() / "mods");
    mod("Sodium.jar", "old");
    serve_version("v2", "sodium.jar", "new", sha1_hex("new"));
    auto r = update_mod({game_dir(), "inst1"}, "Sodium.jar", "v2", c.same_file);
    ASSERT_TRUE(r) << c.what << ": " << r.error();
    EXPECT_EQ(*r, "sodium.jar");
    EXPECT_EQ(test::read_file(inst() / "mods/sodium.jar"), "new") << c.what;
    // The folding check is only simulated: where the disk itself tells case apart, the old file is
    // still there as a separate one, which proves that its deletion was skipped.
    EXPECT_EQ(fs::exists(inst() / "mods/Sodium.jar"), !c.old_removed) << c.what;
    EXPECT_FALSE(fs::exists(inst() / "mods/sodium.jar.new")) << c.what;
  }
}

}  // namespace
}  // namespace ostrel::modrinth
