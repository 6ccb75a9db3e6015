/*
 * Tests how a launchable profile is built from the version JSON files of a game folder: merging
 * along inheritsFrom, choosing the jar and log configuration, and finding an installed version by
 * its label. Further tests place the parent's jar under the launched version's name. The last
 * group runs against a local server and covers what is missing on disk: the manifest leads to a
 * version JSON, and the client jar is fetched from the address in a resolved profile, both files
 * being checked by digest.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "core/digest.h"

#include "core/http.h"
#include "core/progress.h"
#include "game/version_profile.h"
#include "install_fixtures.h"
#include "support/temp_dir.h"

namespace ostrel::game {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

void version(const fs::path& g, const std::string& id, const Json& j) { test::write_json(version_json_path(g, id), j); }

TEST(ResolveProfile, MergeTableAlongInheritsFrom) {
  TempDir g;
  // The chain is child, mid, base. Each level sets a different part of the profile, so the checks
  // below can tell which level a value came from.
  version(g.path(), "base", {{"mainClass", "net.minecraft.client.main.Main"},
                             {"type", "release"},
                             {"libraries", {{{"name", "a:lib:1"}}, {{"name", "b:lib:1"}}}},
                             {"arguments", {{"game", {"--base"}}, {"jvm", {"-Dbase"}}}},
                             {"assetIndex", {{"id", "5"}, {"url", "https://x/5.json"}, {"size", 10}}},
                             {"downloads", {{"client", {{"url", "https://x/c.jar"}, {"size", 3}, {"sha1", "ab"}}}}},
                             {"javaVersion", {{"component", "java-runtime-gamma"}, {"majorVersion", 17}}}});
  version(g.path(), "mid", {{"inheritsFrom", "base"},
                            {"libraries", {{{"name", "a:lib:2"}}}},
                            {"arguments", {{"game", {"--mid"}}}},
                            {"assetIndex", {{"url", "https://x/6.json"}}}});
  version(g.path(), "child", {{"inheritsFrom", "mid"},
                              {"mainClass", "net.fabricmc.loader.impl.launch.knot.KnotClient"},
                              {"libraries", {{{"name", "c:lib:1"}}}},
                              {"arguments", {{"jvm", {"-Dchild"}}}}});
  auto p = resolve_profile(g.path(), "child");
  ASSERT_TRUE(p.ok()) << p.error();
  std::vector<std::string> libs;
  for (const auto& l : p->libraries) libs.push_back(l["name"]);
  // Libraries go child first, and both versions of a:lib are kept: duplicates are dropped later by
  // select_libraries, where the first copy wins. Changing this order would let a parent's older
  // library win.
  EXPECT_EQ(libs, (std::vector<std::string>{"c:lib:1", "a:lib:2", "a:lib:1", "b:lib:1"}));
  // Arguments run the other way, parent first, so that a child's are appended to what it inherits.
  EXPECT_EQ(Json(p->game_arguments), Json({"--base", "--mid"}));
  EXPECT_EQ(Json(p->jvm_arguments), Json({"-Dbase", "-Dchild"}));
  EXPECT_EQ(p->id, "child");
  EXPECT_EQ(p->jar, "base");  // no jar of its own: the parent's
  EXPECT_EQ(p->main_class, "net.fabricmc.loader.impl.launch.knot.KnotClient");
  // mid's assetIndex has no id, so the id still comes from base while the address is mid's.
  EXPECT_EQ(p->assets, "5");
  // A child naming an index address without a size drops the parent's size.
  EXPECT_EQ(p->asset_index_url, "https://x/6.json");
  EXPECT_EQ(p->asset_index_size, std::nullopt);
  EXPECT_EQ(p->client_url, "https://x/c.jar");
  EXPECT_EQ(p->client_size, 3u);
  EXPECT_EQ(p->client_sha1, "ab");
  EXPECT_EQ(p->java_component, "java-runtime-gamma");
  EXPECT_EQ(p->java_major, 17u);

  // Its own jar file makes it its own jar; a `jar` key overrides both.
  test::write_file(version_jar_path(g.path(), "child"), "jar");
  EXPECT_EQ(resolve_profile(g.path(), "child")->jar, "child");
  // Although child now has a jar with data, the key leads past it to mid.
  version(g.path(), "named", {{"inheritsFrom", "child"}, {"jar", "mid"}});
  EXPECT_EQ(resolve_profile(g.path(), "named")->jar, "mid");
}

TEST(ResolveProfile, DefaultsDepthCyclesAndBadIds) {
  TempDir g;
  version(g.path(), "v0", {{"mainClass", "M"}});
  // Writes v1 to v6, each inheriting from the one before, so that vN resolves through N + 1
  // profiles.
  for (int i = 1; i <= 6; ++i) version(g.path(), "v" + std::to_string(i), {{"inheritsFrom", "v" + std::to_string(i - 1)}});
  auto six = resolve_profile(g.path(), "v5");  // v5 .. v0: six profiles
  ASSERT_TRUE(six.ok()) << six.error();
  // None of the profiles names a type or assets, so these are the defaults.
  EXPECT_EQ(six->type, "release");
  EXPECT_EQ(six->assets, "legacy");
  EXPECT_EQ(six->jar, "v0");
  const std::string depth = "Слишком глубокая цепочка inheritsFrom в профиле версии";
  // v6 would need a seventh profile, one more than the limit.
  EXPECT_EQ(resolve_profile(g.path(), "v6").error(), depth);
  // A cycle ends at the same depth limit and gives the same text, so the limit is also what keeps
  // this call from running on.
  version(g.path(), "self", {{"inheritsFrom", "self"}, {"mainClass", "M"}});
  EXPECT_EQ(resolve_profile(g.path(), "self").error(), depth);

  version(g.path(), "nomain", {{"type", "snapshot"}});
  EXPECT_EQ(resolve_profile(g.path(), "nomain").error(), "В профиле nomain не указан mainClass");
  // A JSON array is valid JSON without any keys, so the complaint is about the missing mainClass
  // and not about reading the file.
  version(g.path(), "list", Json::array());
  EXPECT_EQ(resolve_profile(g.path(), "list").error(), "В профиле list не указан mainClass");

  // Both inheritsFrom and jar name a folder under versions, so each is checked as a single folder
  // name; the text shows the refused value, not the profile that held it.
  version(g.path(), "escape", {{"inheritsFrom", "../../x"}, {"mainClass", "M"}});
  EXPECT_EQ(resolve_profile(g.path(), "escape").error(), "Недопустимое имя версии: ../../x");
  version(g.path(), "badjar", {{"jar", ".."}, {"mainClass", "M"}});
  EXPECT_EQ(resolve_profile(g.path(), "badjar").error(), "Недопустимое имя версии: ..");

  auto missing = resolve_profile(g.path(), "none");
  ASSERT_FALSE(missing.ok());
  // Only the start of the text is fixed; what follows depends on the path and the cause.
  EXPECT_EQ(missing.error().rfind("Не удалось прочитать ", 0), 0u) << missing.error();
}

TEST(ResolveProfile, RealFabricOverRealVanilla) {
  TempDir g;
  const fs::path fx(OSTREL_FIXTURES);
  test::write_file(version_json_path(g.path(), "1.20.1"), test::read_file(fx / "versions/1.20.1.json"));
  test::write_file(version_json_path(g.path(), "fabric-loader-0.14.22-1.20.1"),
                   test::read_file(fx / "loaders/fabric-loader-0.14.22-1.20.1.json"));
  auto p = resolve_profile(g.path(), "fabric-loader-0.14.22-1.20.1");
  ASSERT_TRUE(p.ok()) << p.error();
  EXPECT_EQ(p->jar, "1.20.1");
  EXPECT_EQ(p->main_class, "net.fabricmc.loader.impl.launch.knot.KnotClient");
  EXPECT_EQ(p->libraries.front()["name"], "net.fabricmc:tiny-mappings-parser:0.3.0+build.17");  // Fabric's first
  // The spaces at both ends belong to the value and must survive the merge. It is last because the
  // child's arguments follow the parent's.
  EXPECT_EQ(p->jvm_arguments.back(), "-DFabricMcEmu= net.minecraft.client.main.Main ");
  EXPECT_EQ(p->java_major, 17u);
  EXPECT_EQ(p->assets, "5");
}

TEST(ResolveProfile, AChildsOwnJarOnlyWhenItPublishesOneOrHoldsData) {
  // The child's own jar counts when the file holds data or the child publishes a client download.
  // A file of zero bytes counts like no file, unless the child publishes one, as the last row
  // shows.
  struct Case {
    const char* name;
    const char* child_jar;  // nullptr: no file
    bool child_names_client;
    const char* jar;
  } cases[] = {
      {"the loader installer's empty jar", "", false, "base"},
      {"no jar file", nullptr, false, "base"},
      {"a jar with data", "PK", false, "child"},
      {"an empty jar the child publishes", "", true, "child"},
  };
  for (const auto& c : cases) {
    TempDir g;
    version(g.path(), "base", {{"mainClass", "M"}, {"downloads", {{"client", {{"url", "https://x/base.jar"}}}}}});
    Json child = {{"inheritsFrom", "base"}};
    if (c.child_names_client) child["downloads"] = {{"client", {{"url", "https://x/child.jar"}}}};
    version(g.path(), "child", child);
    // An empty string still writes a file of zero bytes, which is a different case from nullptr.
    if (c.child_jar) test::write_file(version_jar_path(g.path(), "child"), c.child_jar);
    auto p = resolve_profile(g.path(), "child");
    ASSERT_TRUE(p.ok()) << p.error();
    EXPECT_EQ(p->jar, c.jar) << c.name;
  }
}

TEST(ResolveProfile, TheLaunchedVersionGetsAPlacedJarOnlyWhenItsLoaderDropsThatName) {
  // A loader started with this list leaves out the files it names, and `${version_name}` becomes
  // the launched version's id. The game's jar therefore has to be on the class path under that
  // name: when child is launched with base's jar, it must be found as child's jar.
  const Json drops = Json::array({"-DignoreList=bootstraplauncher,client-extra,forge-,${version_name}.jar"});
  struct Case {
    const char* name;
    Json child;                 // over "base"
    const char* child_jar;      // nullptr: no file in the child's folder
    const char* launched;
    // The version whose jar holds the game's classes.
    std::string jar;
    // The version under whose name that jar is put on the class path, if it needs placing. With
    // the list present, data in the launched version's own jar proves nothing, since it may be the
    // copy from an earlier launch: that row still gives base. With no list, the same data makes
    // the jar the child's own. The doubt concerns only the launched version, so under grandchild a
    // child's jar with data is taken as it is.
    std::optional<std::string> placed;
  } cases[] = {
      {"a boot-layer loader", {{"arguments", {{"jvm", drops}}}}, nullptr, "child", "base", "child"},
      {"its installer's empty jar", {{"arguments", {{"jvm", drops}}}}, "", "child", "base", "child"},
      {"the copy of an earlier launch", {{"arguments", {{"jvm", drops}}}}, "PK", "child", "base", "child"},
      {"in an argument with rules",
       {{"arguments",
         {{"jvm", Json::array({{{"rules", Json::array({{{"action", "allow"}}})}, {"value", Json::array({drops[0]})}}})}}}},
       nullptr, "child", "base", "child"},
      {"a profile over the loader's", {{"arguments", {{"jvm", drops}}}}, "PK", "grandchild", "child", "grandchild"},
      {"a list without the version's name", {{"arguments", {{"jvm", {"-DignoreList=forge-,client.jar"}}}}}, nullptr,
       "child", "base", std::nullopt},
      {"a jar named", {{"jar", "base"}, {"arguments", {{"jvm", drops}}}}, "PK", "child", "base", std::nullopt},
      {"a jar published", {{"downloads", {{"client", {{"url", "https://x/child.jar"}}}}}, {"arguments", {{"jvm", drops}}}},
       "PK", "child", "child", std::nullopt},
      {"no list at all", Json::object(), "PK", "child", "child", std::nullopt},
  };
  for (const auto& c : cases) {
    TempDir g;
    version(g.path(), "base", {{"mainClass", "M"}, {"downloads", {{"client", {{"url", "https://x/base.jar"}}}}}});
    Json child = c.child;
    child["inheritsFrom"] = "base";
    version(g.path(), "child", child);
    // Written for each row but launched in one; it has no arguments of its own and inherits the
    // child's list.
    version(g.path(), "grandchild", {{"inheritsFrom", "child"}});
    if (c.child_jar) test::write_file(version_jar_path(g.path(), "child"), c.child_jar);
    auto p = resolve_profile(g.path(), c.launched);
    ASSERT_TRUE(p.ok()) << p.error();
    EXPECT_EQ(p->jar, c.jar) << c.name;
    EXPECT_EQ(p->placed_jar, c.placed) << c.name;
    // The class path uses the placed name when there is one, otherwise the jar's own version.
    EXPECT_EQ(class_path_jar(g.path(), *p), version_jar_path(g.path(), c.placed ? *c.placed : c.jar)) << c.name;
  }
}

// Where the version folders lie on another file system than the parent's jar
// (a folder linked elsewhere), no hard link can be made: a copy stands in.
TEST(PlacedClientJar, CopiedAndCheckedWhereNoHardLinkCanBeMade) {
  std::string tmpl = "/dev/shm/ostrel-placed-XXXXXX";
  // The folder is tested first so that mkdtemp runs only where it exists; mkdtemp then writes the
  // real name over the X's in tmpl.
  if (!fs::is_directory("/dev/shm") || !mkdtemp(tmpl.data())) GTEST_SKIP() << "no second file system";
  const fs::path elsewhere = tmpl;
  // TempDir does not cover this folder: removing the game folder deletes the link in it, not what
  // the link points to. The error_code overload keeps the destructor from throwing, and it also
  // runs when the test is skipped further down.
  struct Cleanup {
    fs::path dir;
    ~Cleanup() {
      std::error_code ec;
      fs::remove_all(dir, ec);
    }
  } cleanup{elsewhere};
  TempDir g;
  struct stat a {}, b {};
  ASSERT_EQ(stat(g.path().c_str(), &a), 0);
  ASSERT_EQ(stat(elsewhere.c_str(), &b), 0);
  // With equal device numbers a hard link would succeed, and the copying this test is about would
  // not take place.
  if (a.st_dev == b.st_dev) GTEST_SKIP() << "/dev/shm is the same file system";

  const fs::path parent = version_jar_path(g.path(), "1.20.1");
  test::write_file(parent, "the game's classes");
  fs::create_directories(g.path() / "versions");
  // The child's folder is a link to the other file system while the parent's jar stays in the game
  // folder, so the two paths lie on different devices.
  fs::create_directory_symlink(elsewhere, g.path() / "versions/1.20.1-forge-47.2.0");
  VersionProfile p;
  p.id = "1.20.1-forge-47.2.0";
  p.jar = "1.20.1";
  // Set by hand to what resolve_profile gives for a loader whose list drops the version's name.
  p.placed_jar = p.id;
  const fs::path placed = class_path_jar(g.path(), p);

  ASSERT_TRUE(place_client_jar(g.path(), p).ok());
  EXPECT_EQ(test::read_file(placed), "the game's classes");
  // equivalent() compares the file itself and not its content, so a hard link would be true here.
  EXPECT_FALSE(fs::equivalent(placed, parent));

  // A damaged copy, and a changed parent, are placed again; nothing else is left beside it.
  test::write_file(placed, "the game's clas5es");
  ASSERT_TRUE(place_client_jar(g.path(), p).ok());
  EXPECT_EQ(test::read_file(placed), "the game's classes");
  // Now the parent changes and the copy is out of date, so the copy has to be compared with the
  // parent at each launch, not just with itself.
  test::write_file(parent, "the game's update");
  ASSERT_TRUE(place_client_jar(g.path(), p).ok());
  EXPECT_EQ(test::read_file(placed), "the game's update");
  std::vector<std::string> names;
  // Lists the real folder behind the link, where a leftover temporary file would show.
  for (const auto& e : fs::directory_iterator(elsewhere)) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{placed.filename().string()});

  // Without the parent's jar the copy stays as it is and the launch is told why.
  fs::remove(parent);
  auto missing = place_client_jar(g.path(), p);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().rfind(parent.string() + ": ", 0), 0u) << missing.error();
  EXPECT_EQ(test::read_file(placed), "the game's update");
}

TEST(ResolveProfile, TheNearestLogConfigurationOfTheChain) {
  TempDir g;
  const Json logging = {{"client",
                         {{"argument", "-Dlog4j.configurationFile=${path}"},
                          {"file", {{"id", "client-1.12.xml"}, {"sha1", "bd65"}, {"size", 888}, {"url", "https://x/l"}}},
                          {"type", "log4j2-xml"}}}};
  version(g.path(), "base", {{"mainClass", "M"}, {"logging", logging}});
  version(g.path(), "child", {{"inheritsFrom", "base"}});
  // Differs from the base's configuration in the id alone, so the id tells which of the two was
  // taken.
  Json own = logging;
  own["client"]["file"]["id"] = "child.xml";
  version(g.path(), "own", {{"inheritsFrom", "base"}, {"logging", own}});
  // An argument without a file has nothing to put in for `${path}`, so the whole configuration is
  // dropped.
  version(g.path(), "none", {{"mainClass", "M"}, {"logging", {{"client", {{"argument", "-Dx=${path}"}}}}}});

  auto child = resolve_profile(g.path(), "child");
  ASSERT_TRUE(child.ok() && child->logging);
  EXPECT_EQ(child->logging->argument, "-Dlog4j.configurationFile=${path}");
  EXPECT_EQ(child->logging->file_id, "client-1.12.xml");
  EXPECT_EQ(child->logging->url, "https://x/l");
  EXPECT_EQ(child->logging->sha1, "bd65");
  EXPECT_EQ(child->logging->size, 888u);
  EXPECT_EQ(resolve_profile(g.path(), "own")->logging->file_id, "child.xml");
  EXPECT_FALSE(resolve_profile(g.path(), "none")->logging) << "no file: nothing to pass";
}

TEST(ResolveProfile, AChildsLoggingObjectReplacesTheChainsWhole) {
  TempDir g;
  auto logging = [](const std::string& file) {
    return Json{{"client",
                 {{"argument", "-Dlog4j.configurationFile=${path}"},
                  {"file", {{"id", file}, {"sha1", "bd65"}, {"size", 888}, {"url", "https://x/" + file}}},
                  {"type", "log4j2-xml"}}}};
  };
  version(g.path(), "1.20.1", {{"mainClass", "M"}, {"logging", logging("client-1.12.xml")}});
  struct Case {
    const char* name;
    std::optional<Json> child_logging;  // nothing: no key
    // An absent key inherits, while an empty object counts as a decision to have none: the second
    // row ends without a configuration although 1.20.1 names client-1.12.xml.
    std::optional<std::string> file;    // the configuration that applies
  } cases[] = {
      {"absent", std::nullopt, "client-1.12.xml"},
      {"empty, as Forge writes it", Json::object(), std::nullopt},
      {"the child's own", logging("forge.xml"), "forge.xml"},
  };
  // The cases share one folder and overwrite the same two profiles, so each resolve has to read
  // the files afresh.
  for (const auto& c : cases) {
    Json child = {{"inheritsFrom", "1.20.1"}, {"mainClass", "cpw.mods.bootstraplauncher.BootstrapLauncher"}};
    if (c.child_logging) child["logging"] = *c.child_logging;
    version(g.path(), "child", child);
    // A profile over the child that says nothing keeps what the child decided.
    version(g.path(), "grandchild", {{"inheritsFrom", "child"}});
    for (const char* id : {"child", "grandchild"}) {
      auto p = resolve_profile(g.path(), id);
      ASSERT_TRUE(p.ok()) << p.error();
      EXPECT_EQ(p->logging ? std::optional(p->logging->file_id) : std::nullopt, c.file) << c.name << ", " << id;
    }
  }
}

TEST(VersionDirs, FindTheInstalledVersionOfALabel) {
  TempDir g;
  // The loader versions are chosen so that comparing them as text would go wrong: "47.2.0" sorts
  // after "47.10.0", and "21.1.9" after "21.1.77".
  for (const char* id : {"1.20.1", "fabric-loader-0.15.11-1.20.1", "fabric-loader-0.16.5-1.20.1", "1.20.1-forge-47.2.0",
                         "1.20.1-forge-47.10.0", "neoforge-21.1.9", "neoforge-21.1.77", "neoforge-21.0.3"})
    version(g.path(), id, Json::object());
  fs::create_directories(g / "versions/fabric-loader-0.99.0-1.20.1");  // no JSON: never chosen
  struct Case {
    const char* label;
    std::optional<std::string> id;
  };
  // A label is a loader and a game version, or the id of a version itself. The highest loader
  // version wins, compared number by number: 47.10.0 over 47.2.0. NeoForge ids carry no full game
  // version, so 1.21.1 is searched by the prefix 21.1., which leaves out 21.0.3. Fabric gives
  // 0.16.5, not the 0.99.0 whose folder has no JSON.
  const Case cases[] = {
      {"Release 1.20.1", "1.20.1"},
      {"Fabric 1.20.1", "fabric-loader-0.16.5-1.20.1"},
      {"Forge 1.20.1", "1.20.1-forge-47.10.0"},
      {"NeoForge 1.21.1", "neoforge-21.1.77"},
      {"1.20.1-forge-47.2.0", "1.20.1-forge-47.2.0"},
      {"Fabric 1.21.1", std::nullopt},
      {"Release 1.19", std::nullopt},
      {"Release", std::nullopt},
      {"NeoForge 1.20.1", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(find_version_dir(g.path(), c.label), c.id) << c.label;
  // A game folder that does not exist gives no version instead of an exception.
  EXPECT_EQ(find_version_dir(g / "none", "Release 1.20.1"), std::nullopt);
  // This lookup takes an exact id rather than a label, but needs the version's JSON just the same,
  // so the bare 0.99.0 folder is not accepted.
  EXPECT_EQ(existing_version_id(g.path(), std::string("neoforge-21.0.3")), "neoforge-21.0.3");
  EXPECT_EQ(existing_version_id(g.path(), std::string("fabric-loader-0.99.0-1.20.1")), std::nullopt);
  EXPECT_EQ(existing_version_id(g.path(), std::nullopt), std::nullopt);
}

TEST(VersionDirs, NeoForgePrefix) {
  // The leading "1." is dropped and a missing patch becomes 0, so 1.21 gives "21.0." and 1.21.1
  // gives "21.1.". The closing dot keeps "21.1." from matching 21.10. Versions up to 1.20.1 have
  // no prefix. A version such as 26.1 keeps its first number and is filled up to "26.1.0.". The
  // number is copied as written, which is why a plus sign stays.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"1.20.2", "20.2."}, {"1.21", "21.0."}, {"1.21.1", "21.1."}, {"1.20.1", std::nullopt}, {"1.19.4", std::nullopt},
      {"26.1", "26.1.0."}, {"26", std::nullopt},   {"1", std::nullopt},      {"1.+21", "+21.0."},   {"1.x", std::nullopt},
  };
  for (const auto& [v, p] : cases) EXPECT_EQ(neoforge_version_prefix(v), p) << v;
}

class VersionFetch : public ::testing::Test, public test::NetFixture {
 protected:
  void SetUp() override {
    const fs::path fx(OSTREL_FIXTURES);
    vanilla_ = test::read_file(fx / "versions/1.20.1.json");
    // The stand-in manifest names the stand-in file's digest: a fetched version JSON is checked against it.
    Json manifest = Json::parse(test::read_file(fx / "versions/version_manifest_v2.json"));
    // Without this the fetched JSON would fail the digest check in the tests that expect success.
    for (auto& v : manifest["versions"])
      if (v["id"] == "1.20.1") v["sha1"] = sha1_hex(vanilla_);
    srv_.serve("/mc/game/version_manifest_v2.json", manifest.dump());
    // Has to be the path of the address that the manifest gives for 1.20.1; only the host is
    // replaced by the local server.
    srv_.serve("/v1/packages/715ccf3330885e75b205124f09f8712542cbe7e0/1.20.1.json", vanilla_);
  }
  std::string vanilla_;
  TempDir g_;
};

TEST_F(VersionFetch, FetchesAMissingParentOnceAndNeverWhenPresent) {
  const fs::path fx(OSTREL_FIXTURES);
  test::write_file(version_json_path(g_.path(), "fabric-loader-0.14.22-1.20.1"),
                   test::read_file(fx / "loaders/fabric-loader-0.14.22-1.20.1.json"));
  auto p = resolve_version_profile(g_.path(), "fabric-loader-0.14.22-1.20.1", client, reporter);
  ASSERT_TRUE(p.ok()) << p.error();
  EXPECT_EQ(test::read_file(version_json_path(g_.path(), "1.20.1")), vanilla_);  // byte for byte
  // One update for the manifest and one for the version JSON, in the order of the requests.
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].stage, "manifest");
  EXPECT_EQ(sent[0].percent, 1u);
  EXPECT_EQ(sent[1].label, "Загрузка профиля версии 1.20.1…");

  // Both the resolve and the single load below must find their files on disk, so neither the
  // request count nor the updates may grow.
  size_t before = srv_.total_hits();
  sent.clear();
  ASSERT_TRUE(resolve_version_profile(g_.path(), "fabric-loader-0.14.22-1.20.1", client, reporter).ok());
  ASSERT_TRUE(load_version_profile(g_.path(), "1.20.1", client, reporter).ok());
  EXPECT_EQ(srv_.total_hits(), before);
  EXPECT_TRUE(sent.empty());
}

TEST_F(VersionFetch, UnknownIdsAndManifestWithoutAddress) {
  EXPECT_EQ(load_version_profile(g_.path(), "9.9.9", client, reporter).error(),
            "Версия 9.9.9 не найдена на серверах Mojang");
  // Replaces the manifest after the first call has used the full one. The id is found this time,
  // but an address that is a number counts as none, which gives a different text from an unknown
  // id.
  srv_.serve_json("/mc/game/version_manifest_v2.json", {{"versions", {{{"id", "1.0"}, {"url", 5}}}}});
  EXPECT_EQ(load_version_profile(g_.path(), "1.0", client, reporter).error(), "В манифесте нет ссылки на профиль 1.0");
}

// A version JSON is a small document: an endless answer that claims 2 GB stops
// at the cap of JSON reads on each attempt, and nothing is left in its place.
TEST_F(VersionFetch, AnEndlessVersionJsonStopsAtTheDocumentCap) {
  const std::string path = "/v1/packages/715ccf3330885e75b205124f09f8712542cbe7e0/1.20.1.json";
  srv_.server().add_fault(test::Fault::endless_body(path, 2ull << 30));
  Status st = load_version_profile(g_.path(), "1.20.1", client, reporter);
  ASSERT_FALSE(st.ok());
  EXPECT_NE(st.error().find("файл больше " + std::to_string(kMaxCollectedBody) + " байт"), std::string::npos)
      << st.error();
  // Leaves room for three attempts, each with 16 MiB over the cap for data already sent when the
  // client hangs up. Reading on to the claimed size would go far beyond this.
  EXPECT_LT(srv_.server().dripped_bytes(path), 3 * (kMaxCollectedBody + (16ull << 20)));
  EXPECT_FALSE(fs::exists(version_json_path(g_.path(), "1.20.1")));
}

// The manifest is fetched again after a failure, as every download is.
TEST_F(VersionFetch, TheManifestIsRetried) {
  // The first two requests get a 503 and the third is answered, which makes the three hits below.
  srv_.server().add_fault(test::Fault::answer("/mc/game/version_manifest_v2.json", 503, 2));
  Status st = load_version_profile(g_.path(), "1.20.1", client, reporter);
  ASSERT_TRUE(st.ok()) << st.error();
  EXPECT_EQ(srv_.hits("/mc/game/version_manifest_v2.json"), 3u);
  EXPECT_EQ(test::read_file(version_json_path(g_.path(), "1.20.1")), vanilla_);
}

TEST_F(VersionFetch, ClientJarCheckedAgainstItsDigest) {
  auto jar = srv_.serve("/v1/objects/c/client.jar", test::bytes_of(3000, 1));
  VersionProfile p;
  p.id = p.jar = "1.20.1";
  p.client_url = "https://piston-data.mojang.com/v1/objects/c/client.jar";  // moved to the local server
  // The size makes the later check of a present file possible without a request, and the digest is
  // compared after a download.
  p.client_size = jar.size;
  p.client_sha1 = jar.sha1;
  auto path = install_client_jar(g_.path(), p, client, reporter);
  ASSERT_TRUE(path.ok()) << path.error();
  EXPECT_EQ(test::read_file(*path), jar.content);
  EXPECT_EQ(sent.back().label, "client.jar готов");
  EXPECT_EQ(sent.back().percent, 18u);

  // Present with its size: no request, the update at 18 still comes.
  size_t hits = srv_.hits(jar.path);
  sent.clear();
  ASSERT_TRUE(install_client_jar(g_.path(), p, client, reporter).ok());
  EXPECT_EQ(srv_.hits(jar.path), hits);
  ASSERT_EQ(sent.size(), 1u);

  // Right size, wrong content: refused, nothing left behind.
  p.jar = "other";
  p.client_sha1 = std::string(40, '0');
  auto bad = install_client_jar(g_.path(), p, client, reporter);
  ASSERT_FALSE(bad.ok());
  // The text names the local address that was really requested, not the one in the profile.
  EXPECT_EQ(bad.error(), "Не удалось скачать " + jar.url + ": файл не совпал с контрольной суммой");
  EXPECT_FALSE(fs::exists(version_jar_path(g_.path(), "other")));
  EXPECT_FALSE(fs::exists(fs::path(version_jar_path(g_.path(), "other")).concat(".part")));

  // No file was left by the failed attempt, so an address is needed here. The text names the jar's
  // version, "other", although the profile's id is still 1.20.1.
  p.client_url.reset();
  EXPECT_EQ(install_client_jar(g_.path(), p, client, reporter).error(), "В профиле other нет ссылки на client.jar");
}

}  // namespace
}  // namespace ostrel::game
