// The .mrpack export from end to end against a local Modrinth: the checks that
// refuse, the index and the archive entries, the progress events, the part file,
// and a round trip through the import that gives the same files back.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <zip.h>

#include <filesystem>
#include <future>

#include "core/digest.h"
#include "core/game_dir.h"
#include "core/json.h"
#include "core/zip_util.h"
#include "export/archive.h"
#include "export/mrpack_export.h"
#include "export/preview.h"
#include "mrpack/import.h"
#include "support/https_server.h"
#include "support/temp_dir.h"
#include "support/test_app.h"

namespace fs = std::filesystem;

namespace ostrel::exporter {
namespace {

using test::Reply;
using test::Request;

// Lists the names in archive order, so tests can check the order of entries too. An archive that
// does not open gives an empty list, which fails any comparison with expected names. zip_discard
// closes it without writing anything.
std::vector<std::string> entry_names(const fs::path& archive) {
  int err = 0;
  zip_t* z = zip_open(archive.c_str(), ZIP_RDONLY, &err);
  std::vector<std::string> out;
  if (!z) return out;
  for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) out.emplace_back(zip_get_name(z, i, 0));
  zip_discard(z);
  return out;
}

// Maps each regular file's relative path to its content, so two trees compare with a single ==.
// Folders are not recorded, so an empty one makes no difference.
std::map<std::string, std::string> files_below(const fs::path& root) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file()) out[fs::relative(e.path(), root).generic_string()] = test::read_file(e.path());
  return out;
}

// The last extension is replaced, not added to, so "pack-1.2" loses its ".2". An .mrpack in other
// letter case is kept in the final name, while the part name always has it in lower case. A file
// called just ".mrpack" has no extension by the rules of fs::path, so it gets one.
TEST(PackPaths, ExtensionBecomesMrpack) {
  struct Case {
    const char* dest;
    const char* final_path;
    const char* part;
  } cases[] = {
      {" /t/pack ", "/t/pack.mrpack", "/t/pack.mrpack.part"},
      {"/t/pack.zip", "/t/pack.mrpack", "/t/pack.mrpack.part"},
      {"/t/Pack.MRPACK", "/t/Pack.MRPACK", "/t/Pack.mrpack.part"},
      {"/t/pack-1.2", "/t/pack-1.mrpack", "/t/pack-1.mrpack.part"},
      {"/t/.mrpack", "/t/.mrpack.mrpack", "/t/.mrpack.mrpack.part"},
  };
  for (const auto& c : cases) {
    fs::path f = final_pack_path(c.dest);
    EXPECT_EQ(f.string(), c.final_path) << c.dest;
    EXPECT_EQ(part_pack_path(f).string(), c.part) << c.dest;
  }
}

// The folder says "Forge" where an id might be expected in lower case. From "1.20.1-Forge-47.1.0"
// and the version "Forge 1.20.1" the remaining 47.1.0 is the loader version.
TEST(LoaderVersion, VersionFoldersInAnyCase) {
  test::TempDir game;
  test::write_file(game / "versions/1.20.1-Forge-47.1.0/1.20.1-Forge-47.1.0.json", "{}");
  EXPECT_EQ(loader_version_from_version_id(game.path(), "Forge 1.20.1").value_or("?"), "47.1.0");
}

// Both parts are trimmed first, and the dash appears only between two parts that are not blank.
// For the sides, the second argument is the answer when the first is "unknown".
TEST(Summary, ComposedFromSummaryAndAuthor) {
  EXPECT_EQ(compose_summary(" Fast ", " Ann "), "Fast — by Ann");
  EXPECT_EQ(compose_summary("", "Ann"), "by Ann");
  EXPECT_EQ(compose_summary("Fast", " "), "Fast");
  EXPECT_EQ(compose_summary("", ""), "");
  EXPECT_EQ(env_side_value("optional", "required"), "optional");
  EXPECT_EQ(env_side_value("unknown", "required"), "required");
}

// Fixture for exports of the one instance inst1 to the out folder. Tests fill the instance with
// put, may change meta, and call run; the progress payloads gather in sent.
class Export : public ::testing::Test {
 protected:
  test::TempDir dir;
  test::HttpsServer server;
  test::ScopedEnv env{server, {Service::ModrinthApi, Service::ModrinthCdn}};
  std::vector<ProgressPayload> sent;
  ProgressReporter progress{[this](const ProgressPayload& p) { sent.push_back(p); }};
  // The blanks around name and version are there to be trimmed: the index must read "Pack" and
  // "1.0".
  ExportMeta meta{" Pack ", " 1.0 ", "Fast", "Ann"};

  void SetUp() override {
    set_game_dir_override(dir / "game");
    fs::create_directories(dir / "out");
  }
  void TearDown() override { set_game_dir_override(std::nullopt); }
  fs::path inst() const { return dir / "game/instances/inst1"; }
  // Writes over an existing file, so one test can change instance.json from case to case. The path
  // may climb out of the instance, which one test uses to make a version folder.
  void put(const std::string& rel, const std::string& content = "x") { test::write_file(inst() / rel, content); }
  // An empty dest stands for out/pack, without an extension. A test that wants a blank destination
  // has to pass spaces.
  Result<ExportSummary> run(const std::vector<std::string>& include, const std::string& dest = "") {
    return write_mrpack(progress, {game_dir(), "inst1"}, dest.empty() ? (dir / "out/pack").string() : dest, meta, include);
  }
};

// Each case breaks one thing: an unreadable game version, an unknown loader version, a blank name,
// an empty version, or a path that leaves the instance, is absolute, has a drive letter or is
// blank.
TEST_F(Export, RefusesBeforeWriting) {
  struct Case {
    const char* instance_json;
    ExportMeta meta;
    std::vector<std::string> include;
    const char* error;
  } cases[] = {
      {R"({"version":"Release"})", {"P", "1", "", ""}, {}, "Не удалось определить версию игры установки"},
      {R"({"version":"Fabric 1.21.1"})", {"P", "1", "", ""}, {},
       "Версия загрузчика ещё неизвестна: запустите эту установку один раз, и экспорт заработает."},
      {R"({"version":"Release 1.21.1"})", {"  ", "1", "", ""}, {}, "Укажите название и версию сборки"},
      {R"({"version":"Release 1.21.1"})", {"P", "", "", ""}, {}, "Укажите название и версию сборки"},
      {R"({"version":"Release 1.21.1"})", {"P", "1", "", ""}, {"config", "../secret"}, "Недопустимый путь: ../secret"},
      {R"({"version":"Release 1.21.1"})", {"P", "1", "", ""}, {"/etc/passwd"}, "Недопустимый путь: /etc/passwd"},
      {R"({"version":"Release 1.21.1"})", {"P", "1", "", ""}, {"C:/x"}, "Недопустимый путь: C:/x"},
      {R"({"version":"Release 1.21.1"})", {"P", "1", "", ""}, {" "}, "Недопустимый путь:  "},
  };
  // Makes "config" a good entry, so the case that lists it before "../secret" shows that one bad
  // path refuses the whole export.
  put("config/a.txt");
  for (const auto& c : cases) {
    put("instance.json", c.instance_json);
    meta = c.meta;
    auto r = run(c.include);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.error);
  }
  // Refusal comes before any effect: no file in the target folder, no request to Modrinth and not
  // even a first progress event.
  EXPECT_TRUE(fs::is_empty(dir / "out"));
  EXPECT_EQ(server.request_count(), 0u);
  EXPECT_TRUE(sent.empty());
}

TEST_F(Export, RoundTripThroughTheImport) {
  const std::string known = "known mod bytes", pack = "known pack bytes";
  put("instance.json", R"({"name":"Inst","version":"Fabric 1.21.1","loaderVersion":"0.16.5"})");
  put("mods/known.jar", known);
  put("mods/local.jar", "local mod");
  put("Resourcepacks/known.zip", pack);
  put("config/a.txt", "A");
  put("config/deep/b.txt", "B");
  put("options.txt", "lang:ru_ru");
  put("saves/World/level.dat", "level");
  put("saves/World/session.lock", "lock");
  put("saves/World/region/r.0.0.mca", "region");
  // These two downloads are needed only by the import at the end, which fetches the files that the
  // index merely links to.
  server.route("GET", "/data/known.jar", [known](const Request&) { return Reply::text(known); });
  server.route("GET", "/data/known.zip", [pack](const Request&) { return Reply::text(pack); });
  auto file_of = [&](const std::string& content, const std::string& url) {
    return Json{{"url", server.url() + url},
                {"size", content.size()},
                {"hashes", {{"sha1", sha1_hex(content)}, {"sha512", sha512_hex(content)}}}};
  };
  // Answers by SHA-1 and knows two of the three packed files listed under mods and Resourcepacks.
  // The unknown local.jar therefore has to travel inside the archive.
  server.route("POST", "/v2/version_files", [&](const Request&) {
    Json answer{{sha1_hex(known), Json{{"project_id", "pm"}, {"files", Json::array({file_of(known, "/data/known.jar")})}}},
                {sha1_hex(pack), Json{{"project_id", "pr"}, {"files", Json::array({file_of(pack, "/data/known.zip")})}}}};
    return Reply::json(answer.dump());
  });
  server.route("GET", "/v2/projects", [](const Request&) {
    return Reply::json(R"([{"id":"pm","client_side":"optional","server_side":"unknown"},{"id":"pr","client_side":"required","server_side":"required"}])");
  });

  // The paths come in several spellings, with a leading "./" and with a backslash, and must end up
  // in one form. The missing jar is passed over without an error.
  auto r = run({"mods/known.jar", "./mods/local.jar", "Resourcepacks\\known.zip", "config", "options.txt",
                "saves/World", "mods/missing.jar"});
  ASSERT_TRUE(r) << r.error();
  const fs::path out = dir / "out/pack.mrpack";
  // Two files become downloads. The six overrides are local.jar, a.txt, b.txt, options.txt,
  // level.dat and the region file; folder entries are not counted.
  EXPECT_EQ(r->to_json().dump(),
            R"({"path":)" + Json(out.string()).dump() + R"(,"downloads":2,"overrides":6,"size":)" +
                std::to_string(fs::file_size(out)) + "}");
  EXPECT_FALSE(fs::exists(dir / "out/pack.mrpack.part"));

  // Entries follow the order of the include list, with the index first and each folder ahead of
  // its content. The known files and session.lock must not appear.
  EXPECT_EQ(entry_names(out), (std::vector<std::string>{
                                  "modrinth.index.json", "overrides/mods/local.jar", "overrides/config/",
                                  "overrides/config/a.txt", "overrides/config/deep/", "overrides/config/deep/b.txt",
                                  "overrides/options.txt", "overrides/saves/World/", "overrides/saves/World/level.dat",
                                  "overrides/saves/World/region/", "overrides/saves/World/region/r.0.0.mca"}));
  auto index_text = read_zip_entry(out, "modrinth.index.json", 1 << 20);
  ASSERT_TRUE(index_text) << index_text.error();
  // Checked on the raw text, because parsing would lose the indentation of two spaces and the
  // order of the keys.
  EXPECT_TRUE(index_text->starts_with("{\n  \"dependencies\": {\n    \"fabric-loader\": \"0.16.5\",")) << *index_text;
  Json index = Json::parse(*index_text);
  EXPECT_EQ(index["formatVersion"], 1);
  EXPECT_EQ(index["name"], "Pack");
  EXPECT_EQ(index["versionId"], "1.0");
  EXPECT_EQ(index["summary"], "Fast — by Ann");
  EXPECT_EQ(index["dependencies"].dump(), R"({"fabric-loader":"0.16.5","minecraft":"1.21.1"})");
  ASSERT_EQ(index["files"].size(), 2u);
  EXPECT_EQ(index["files"][0]["path"], "mods/known.jar");
  // The project says "unknown" for the server, which becomes "optional" here.
  EXPECT_EQ(index["files"][0]["env"].dump(), R"({"client":"optional","server":"optional"})");
  EXPECT_EQ(index["files"][1]["path"], "Resourcepacks/known.zip");
  // The project claims "required" for the server as well, but a resource pack is written as
  // unsupported there.
  EXPECT_EQ(index["files"][1]["env"].dump(), R"({"client":"required","server":"unsupported"})");
  EXPECT_EQ(index["files"][1]["hashes"]["sha512"], sha512_hex(pack));
  EXPECT_EQ(index["files"][1]["fileSize"], pack.size());

  // The world's lock counts in the total but is not packed.
  ASSERT_GE(sent.size(), 3u);
  EXPECT_EQ(sent.front().to_json().dump(),
            R"({"stage":"hash","label":"Сверка файлов с Modrinth…","percent":2,"current":0,"total":0})");
  EXPECT_EQ(sent[1].to_json().dump(),
            R"({"stage":"pack","label":"Упаковка файлов (1/7)…","percent":18,"current":1,"total":7})");
  // Leaves out the first and the last event, which belong to other stages. The count stays below 7
  // because only six of the seven files are ever packed.
  for (size_t i = 1; i + 1 < sent.size(); ++i) {
    EXPECT_EQ(sent[i].stage, "pack");
    EXPECT_LT(sent[i].current, 7u);
  }
  EXPECT_EQ(sent.back().to_json().dump(), R"({"stage":"done","label":"Готово","percent":100,"current":0,"total":0})");

  test::TestApp app;
  auto imported = mrpack::import_mrpack(app.app(), game_dir(), out.string());
  ASSERT_TRUE(imported) << imported.error();
  // The import must give back every file with the same bytes, and the folder name with its capital
  // R. instance.json is taken out on both sides because the import writes its own, and the lock
  // because it was never packed.
  auto before = files_below(inst());
  before.erase("instance.json");
  before.erase("saves/World/session.lock");
  auto after = files_below(dir / "game/instances" / imported->instance_id);
  after.erase("instance.json");
  EXPECT_EQ(after, before);
}

TEST_F(Export, WithoutModrinthEverythingIsCopied) {
  put("instance.json", R"({"version":"Release 1.21.1"})");
  put("mods/a.jar", "a");
  // A link back to the folder itself is not walked again.
  fs::create_directory_symlink(inst() / "mods", inst() / "mods/loop");
  server.add_fault(test::Fault::answer("/v2/version_files", 500));
  // With summary and author both blank, the index below has no summary key at all, rather than an
  // empty one.
  meta = {"P", "1", "", ""};
  auto r = run({"mods"});
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->downloads, 0u);
  EXPECT_EQ(r->overrides, 1u);  // the folder as a whole is no candidate
  EXPECT_EQ(server.request_count(), 0u);
  // The link mods/loop leaves no trace, neither as an entry nor as a second copy of a.jar.
  EXPECT_EQ(entry_names(dir / "out/pack.mrpack"),
            (std::vector<std::string>{"modrinth.index.json", "overrides/mods/", "overrides/mods/a.jar"}));
  auto index = Json::parse(*read_zip_entry(dir / "out/pack.mrpack", "modrinth.index.json", 1 << 20));
  EXPECT_EQ(index.dump(),
            R"({"dependencies":{"minecraft":"1.21.1"},"files":[],"formatVersion":1,"game":"minecraft","name":"P","versionId":"1"})");

  // A folder that cannot be written: the error and no part file.
  auto bad = run({"mods"}, (dir / "nowhere/sub/pack.mrpack").string());
  // The parent folder does not exist, and the export reports that instead of creating it.
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().starts_with("Не удалось записать сборку: ")) << bad.error();
  EXPECT_FALSE(fs::exists(dir / "nowhere/sub/pack.mrpack.part"));

  // An existing file at the final path is replaced; a rename onto a folder fails and keeps the part file.
  test::write_file(dir / "out/old.mrpack", "old");
  // The second export goes to a name that is already taken, so the rename has to replace the old
  // file.
  ASSERT_TRUE(run({"mods"}, (dir / "out/old.mrpack").string()));
  EXPECT_NE(test::read_file(dir / "out/old.mrpack"), "old");
  fs::create_directories(dir / "out/taken.mrpack/inside");
  auto blocked = run({"mods"}, (dir / "out/taken.mrpack").string());
  ASSERT_FALSE(blocked);
  EXPECT_TRUE(blocked.error().starts_with((dir / "out/taken.mrpack").string() + ": ")) << blocked.error();
  EXPECT_TRUE(fs::exists(dir / "out/taken.mrpack.part"));
}

// What goes into the pack stays inside the instance, once, and the pack opens again here.
TEST_F(Export, OnlyTheInstancesOwnFilesOnceAndNothingOfThePack) {
  // Lies outside the game folder. Its content may reach the pack only by following one of the
  // links made below.
  test::write_file(dir / "secret/key.txt", "secret");
  put("instance.json", R"({"version":"Fabric 1.21.1","loaderVersion":" "})");
  put("config/a.txt", "A");
  fs::create_directory_symlink(dir / "secret", inst() / "config/out");
  fs::create_symlink(dir / "secret/key.txt", inst() / "config/key.txt");
  // Resolved from config, this leads to the instance folder itself, so following it would pack
  // config again within config.
  fs::create_directory_symlink("..", inst() / "config/up");
  // Reading this device never ends, so an export that followed the link would not finish.
  fs::create_symlink("/dev/zero", inst() / "config/zero");
  // Opening a pipe for reading waits for a writer, and there is none here. The export has to check
  // the kind of file before it opens it.
  ASSERT_EQ(::mkfifo((inst() / "config/pipe").c_str(), 0644), 0);
  server.add_fault(test::Fault::answer("/v2/version_files", 500));
  meta = {"P", "1", "", ""};
  // Blank loaderVersion: the version folder tells it instead.
  put("../../versions/fabric-loader-0.16.5-1.21.1/fabric-loader-0.16.5-1.21.1.json", "{}");
  // Five entries name the same one file: directly, through its folder, repeated, and with a
  // leading "./". Together they must give one folder entry and one file entry, since a repeated
  // name could not be unpacked cleanly.
  auto r = run({"config/a.txt", "config", "config/a.txt", "config", "./config"});
  ASSERT_TRUE(r) << r.error();
  const fs::path out = dir / "out/pack.mrpack";
  EXPECT_EQ(entry_names(out), (std::vector<std::string>{"modrinth.index.json", "overrides/config/", "overrides/config/a.txt"}));
  auto index = Json::parse(*read_zip_entry(out, "modrinth.index.json", 1 << 20));
  EXPECT_EQ(index["dependencies"].dump(), R"({"fabric-loader":"0.16.5","minecraft":"1.21.1"})");

  // Sizes are known up front: no entry needs ZIP64 (version needed 2.0).
  int err = 0;
  zip_t* z = zip_open(out.c_str(), ZIP_RDONLY, &err);
  ASSERT_NE(z, nullptr);
  const std::string raw = test::read_file(out);
  // Walks the central directory of the zip, where each entry's header starts with these four
  // bytes. The version needed to extract is at offset 6, low byte first, and 20 stands for 2.0;
  // ZIP64 would need 45. The file content is just "A", so it cannot be mistaken for a header.
  for (size_t at = raw.find("PK\x01\x02"); at != std::string::npos; at = raw.find("PK\x01\x02", at + 4)) {
    const unsigned needed = static_cast<unsigned char>(raw[at + 6]) | (static_cast<unsigned char>(raw[at + 7]) << 8);
    EXPECT_LE(needed, 20u);
  }
  zip_discard(z);

  test::TestApp app;
  auto imported = mrpack::import_mrpack(app.app(), game_dir(), out.string());
  ASSERT_TRUE(imported) << imported.error();
  // The version found from the folder name has to survive the round trip, as instance.json had
  // only a blank one.
  EXPECT_EQ(imported->loader_version.value_or(""), "0.16.5");
}

TEST_F(Export, DestinationRules) {
  put("instance.json", R"({"version":"Release 1.21.1"})");
  put("config/a.txt", "A");
  put("config/old.mrpack.part", "leftover of a killed export");
  server.add_fault(test::Fault::answer("/v2/version_files", 500));
  meta = {"P", "1", "", ""};
  const std::string relative = "Укажите полный путь к файлу сборки",
                    inside = "Сохраните сборку вне папок, которые в неё входят";
  // The first three are not absolute, the blank one included. The last two lie in the folder being
  // packed, where the archive would take in itself; config/deep does not exist yet, so the check
  // cannot depend on the target folder being there.
  const std::pair<std::string, std::string> cases[] = {
      {"pack.mrpack", relative},
      {"  ", relative},
      {"out/pack", relative},
      {(inst() / "config/pack.mrpack").string(), inside},
      {(inst() / "config/deep/pack.mrpack").string(), inside},
  };
  for (const auto& [dest, error] : cases) {
    auto r = run({"config"}, dest);
    ASSERT_FALSE(r) << dest;
    // Only the beginning is compared, so the message may go on after it.
    EXPECT_TRUE(r.error().starts_with(error)) << dest << ": " << r.error();
  }
  EXPECT_FALSE(fs::exists(inst() / "config/pack.mrpack"));
  EXPECT_TRUE(fs::is_empty(dir / "out"));
  // A ':' is an ordinary character of a Linux file name; leftovers of a killed export go.
  test::write_file(dir / "out/a:b.mrpack.part", "old part");
  // Has the form of a temporary name: the part file's name with a dot and six characters added. A
  // leftover like this must be cleared along with the part file itself.
  test::write_file(dir / "out/a:b.mrpack.part.Ab12Cd", "libzip's temporary");
  ASSERT_TRUE(run({"config"}, (dir / "out/a:b").string()));
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(dir / "out")) left.push_back(e.path().filename().string());
  // Just the finished pack is left. The ':' stays in the name, and neither leftover survives the
  // export.
  EXPECT_EQ(left, std::vector<std::string>{"a:b.mrpack"});
}

// Exports to one place at once, as from two launcher processes: each waits for
// the other instead of clearing the part file the other is still writing.
TEST_F(Export, ExportsToOnePlaceAtOnceAllFinish) {
  std::string big;
  // Makes 4 MiB of noise from a fixed start value, the same on each run: the first step gives
  // 1103527590, whose top byte is 65. Such bytes hardly compress, so each export writes for long
  // enough to overlap with the others. The unsigned arithmetic wraps by design.
  for (uint32_t i = 0, x = 1; i < (4u << 20); ++i) big.push_back(static_cast<char>((x = x * 1103515245u + 12345u) >> 24));
  put("config/big.bin", big);
  // Handed straight to write_pack_archive, past the Modrinth lookup, so the four runs compete over
  // nothing but the target file.
  PackContents contents;
  contents.index = Json{{"formatVersion", 1}, {"game", "minecraft"}, {"name", "P"}, {"files", Json::array()}};
  contents.overrides = {"config"};
  const std::string dest = (dir / "out/same").string();
  std::vector<std::future<Result<ExportSummary>>> runs;
  for (int i = 0; i < 4; ++i)
    runs.push_back(std::async(std::launch::async, [&] {
      // Each run gets its own reporter, because the fixture's one appends to sent without a lock.
      ProgressReporter quiet{[](const ProgressPayload&) {}};
      return write_pack_archive(dest, contents, inst(), quiet);
    }));
  for (auto& r : runs) {
    // get waits for the run to end, so all writing is over before the folder is listed.
    auto done = r.get();
    EXPECT_TRUE(done) << done.error();
  }
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(dir / "out")) left.push_back(e.path().filename().string());
  // A part file or temporary left behind by any of the four runs would show up here as a second
  // name.
  EXPECT_EQ(left, std::vector<std::string>{"same.mrpack"});
  EXPECT_EQ(entry_names(dir / "out/same.mrpack"),
            (std::vector<std::string>{"modrinth.index.json", "overrides/config/", "overrides/config/big.bin"}));
}

}  // namespace
}  // namespace ostrel::exporter
