// Installing loaders against a local HTTPS server: Fabric profiles, and Forge and
// NeoForge through fake installer jars built with the tests.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/digest.h"
#include "core/http.h"
#include "core/progress.h"
#include "loaders/loaders.h"
#include "support/https_server.h"
#include "support/temp_dir.h"

namespace ostrel::loaders {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::Reply;
using test::Request;

// Takes ensure_loader_version from a request to an installed version folder. The fixture starts a
// local server, directs the loader services to it and gives each of its tests a fresh game folder;
// a test adds routes, calls ensure, then compares the returned id or error, the files and the
// recorded progress. Fake installer jars run under a real Java, and counting the server's requests
// shows what was answered from disk or refused early. One test uses no fixture and runs the fake
// installer directly, to fix when it refuses a folder.
const std::string kForgePath = "/net/minecraftforge/forge/";
// The id that the fake Forge jars install, whichever version the request named. Logs and version
// folders are therefore looked up under 47.2.0 even in tests that ask for 47.2.10 or 47.2.20.
const std::string kForgeId = "1.20.1-forge-47.2.0";
// Three keys, 41 bytes. The test with bare folders expects these same keys back around the profile
// the installer added.
const std::string kStub = R"({"profiles":{},"settings":{},"version":3})";

fs::path installer(const std::string& name) { return fs::path(OSTREL_TEST_INSTALLERS) / name; }
fs::path fixture(const std::string& rel) { return fs::path(OSTREL_FIXTURES) / rel; }

// The major version 17 here matches the "Java 17" that the progress test expects to see prepared
// for the installer.
void write_vanilla(const fs::path& g, const std::string& v) {
  test::write_file(g / "versions" / v / (v + ".json"),
                   R"({"id":")" + v + R"(","mainClass":"net.minecraft.client.main.Main",)" +
                       R"("javaVersion":{"component":"java-runtime-gamma","majorVersion":17}})");
}

// Makes a loader count as installed: a profile named after its folder is enough, with no libraries
// or jar.
void write_version(const fs::path& g, const std::string& id) {
  test::write_file(g / "versions" / id / (id + ".json"), R"({"id":")" + id + R"(","inheritsFrom":"1.20.1"})");
}

// The error_code overload does not throw, so a path that cannot be examined reads as absent.
bool on_disk(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}

// Each test gets a new object, and so its own server, folder and list of events. The members
// depend on their order: the environment is built from the server, so it comes after it and is
// undone before the server goes away.
class LoaderInstall : public ::testing::Test {
 protected:
  // The Java home is two levels above the resolved binary, so that a symlink such as /usr/bin/java
  // does not lead to /usr: /opt/jdk/bin/java gives /opt/jdk. The 1.20.1 version file is written
  // here, so tests for that game version need not add it.
  LoaderInstall()
      : env_(server_, {Service::FabricMeta, Service::ForgeFiles, Service::ForgeMaven, Service::NeoForgeMaven,
                       Service::MojangMeta}) {
    auto c = http_client();
    // ASSERT_* returns from the function it is in, which a constructor does not allow, so this
    // check is a non-fatal one.
    EXPECT_TRUE(c.ok());
    client_.emplace(std::move(c).value());
    // The installers' Java: Mojang's runtime is not served, so the system's JDK is taken.
    places_.java_home = fs::canonical(OSTREL_JAVA_BIN).parent_path().parent_path().string();
    places_.path_var = "";
    write_vanilla(g(), "1.20.1");
  }

  const fs::path& g() const { return dir_.path(); }

  // Without `lv` the loader version is left for the code under test to choose. A null `game_dir`
  // means the fixture's own folder; tests with several cases pass a separate one, so that an
  // earlier install is not found again. `limit` is shortened for the installer that hangs.
  Result<std::string> ensure(LoaderKind kind, const std::string& game, std::optional<std::string> lv = {},
                             const fs::path* game_dir = nullptr, std::chrono::milliseconds limit = kInstallerTimeout) {
    std::string label = (kind == LoaderKind::Fabric ? "Fabric " : kind == LoaderKind::Forge ? "Forge " : "NeoForge ") + game;
    LoaderRequest req{.kind = kind,
                      .game_version = game,
                      .label = label,
                      .loader_version = std::move(lv),
                      .game_dir = game_dir ? *game_dir : g(),
                      .client = *client_,
                      .progress = reporter_,
                      .java_places = places_,
                      .installer_timeout = limit};
    return ensure_loader_version(req);
  }

  // The installer jar at `path` with its ".sha1" beside it (`sha1` replaces the real one; "" answers 404).
  void serve_installer(const std::string& path, const fs::path& jar, std::optional<std::string> sha1 = {}) {
    const std::string bytes = test::read_file(jar);
    // The handler runs after this function has returned, so it keeps its own copy of the bytes.
    server_.route("GET", path, [bytes](const Request&) {
      Reply r;
      r.body = bytes;
      return r;
    });
    // The checksum line names the fake jar, such as forge-ok.jar, though it is served under the
    // published name. Installs still succeed, so the digest is what must match, not the file name
    // beside it.
    const std::string sum = sha1.value_or(sha1_hex(bytes) + "  " + jar.filename().string() + "\n");
    server_.route("GET", path + ".sha1",
                  [sum](const Request&) { return sum.empty() ? Reply::text("missing", 404) : Reply::text(sum); });
  }

  // Gives the events of one stage in the order sent, as text such as "Финализация профиля Forge…
  // @17", so that label and percent are compared together.
  std::vector<std::string> labels(const std::string& stage) const {
    std::vector<std::string> out;
    for (const auto& p : sent_)
      if (p.stage == stage) out.push_back(p.label + " @" + std::to_string(p.percent));
    return out;
  }

  test::HttpsServer server_;
  test::ScopedEnv env_;
  test::TempDir dir_;
  // Optional because the client comes from a call that can fail, made in the constructor's body
  // after the environment is set.
  std::optional<HttpClient> client_;
  game::JavaSearchPlaces places_;
  std::vector<ProgressPayload> sent_;
  // No clock is passed, unlike in the output tests, so how many throttled library events get
  // through depends on real time. Tests must not expect an exact list of them.
  ProgressReporter reporter_{[this](const ProgressPayload& p) { sent_.push_back(p); }};
};

TEST_F(LoaderInstall, FabricTakesTheStableLoaderAndStoresItsProfileAsServed) {
  const std::string profile = test::read_file(fixture("loaders/fabric-loader-0.14.22-1.20.1.json"));
  // The beta is listed first and has the higher number. Taking the first or the newest entry would
  // ask for a profile that has no route here.
  server_.route("GET", "/v2/versions/loader/1.20.1", [](const Request&) {
    return Reply::json(R"([{"loader":{"version":"0.15.0-beta.1","stable":false}},)"
                       R"({"loader":{"version":"0.14.22","stable":true}}])");
  });
  server_.route("GET", "/v2/versions/loader/1.20.1/0.14.22/profile/json",
                [profile](const Request&) { return Reply::json(profile); });

  auto id = ensure(LoaderKind::Fabric, "1.20.1");
  ASSERT_TRUE(id.ok()) << id.error();
  EXPECT_EQ(*id, "fabric-loader-0.14.22-1.20.1");
  // Compared byte for byte: parsing the profile and writing it out again would fail here.
  EXPECT_EQ(test::read_file(g() / "versions" / *id / (*id + ".json")), profile);
  EXPECT_EQ(labels("fabric"), (std::vector<std::string>{"Установка Fabric Loader для 1.20.1… @4"}));

  // The second call must find the profile on disk. An unchanged count shows that not even the
  // version list was fetched again.
  const size_t before = server_.request_count();
  auto again = ensure(LoaderKind::Fabric, "1.20.1");
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(*again, *id);
  EXPECT_EQ(server_.request_count(), before);
}

TEST_F(LoaderInstall, InstalledLoaderIsFoundByVersionNumbers) {
  // Compared as text, "0.9.3" would beat "0.15.11" and "47.2.0" would beat "47.10.0". The expected
  // ids below hold only when each part is compared as a number.
  write_version(g(), "fabric-loader-0.9.3-1.20.1");
  write_version(g(), "fabric-loader-0.15.11-1.20.1");
  fs::create_directories(g() / "versions/fabric-loader-0.99.0-1.20.1");  // no profile: not installed
  write_version(g(), "1.20.1-forge-47.2.0");
  write_version(g(), "1.20.1-forge-47.10.0");

  auto fabric = ensure(LoaderKind::Fabric, "1.20.1");
  ASSERT_TRUE(fabric.ok()) << fabric.error();
  EXPECT_EQ(*fabric, "fabric-loader-0.15.11-1.20.1");
  auto forge = ensure(LoaderKind::Forge, "1.20.1");
  ASSERT_TRUE(forge.ok()) << forge.error();
  EXPECT_EQ(*forge, "1.20.1-forge-47.10.0");
  // With loaderVersion only that exact version counts.
  auto pinned = ensure(LoaderKind::Fabric, "1.20.1", "0.9.3");
  ASSERT_TRUE(pinned.ok()) << pinned.error();
  EXPECT_EQ(*pinned, "fabric-loader-0.9.3-1.20.1");
  // Everything so far, the pinned version included, was settled from the folder alone.
  EXPECT_EQ(server_.request_count(), 0u);

  // The profile served is the fixture named for 1.21.1, yet the id expected ends in 1.20.1: it is
  // built from the game and loader versions requested.
  const std::string profile = test::read_file(fixture("loaders/fabric-loader-0.16.9-1.21.1.json"));
  server_.route("GET", "/v2/versions/loader/1.20.1/0.16.9/profile/json",
                [profile](const Request&) { return Reply::json(profile); });
  auto other = ensure(LoaderKind::Fabric, "1.20.1", "0.16.9");
  ASSERT_TRUE(other.ok()) << other.error();
  EXPECT_EQ(*other, "fabric-loader-0.16.9-1.20.1");
  // A pinned version goes straight to its profile, without reading the list of loaders.
  EXPECT_TRUE(server_.requests_to("/v2/versions/loader/1.20.1").empty());
}

TEST_F(LoaderInstall, FabricFailuresNameTheGameVersionAndWriteNothing) {
  // An empty list must read like the 404 that 1.20.1 gets for having no route: both mean that
  // Fabric has no loader for this game version.
  server_.route("GET", "/v2/versions/loader/1.20.2", [](const Request&) { return Reply::json("[]"); });
  server_.route("GET", "/v2/versions/loader/1.20.3",
                [](const Request&) { return Reply::json(R"([{"loader":{"version":"0.14.22","stable":true}}])"); });
  server_.route("GET", "/v2/versions/loader/1.20.3/0.14.22/profile/json",
                [](const Request&) { return Reply::text("<html>maintenance</html>"); });
  // The version comes from the server and becomes part of a folder name, so it is checked like one
  // the user typed.
  server_.route("GET", "/v2/versions/loader/1.20.4",
                [](const Request&) { return Reply::json(R"([{"loader":{"version":"../../../x","stable":true}}])"); });
  struct Case {
    std::string game;
    // Only the start is compared, because the text after it may come from the JSON parser.
    std::string error_start;
  };
  const std::vector<Case> cases = {
      {"1.20.1", "Fabric пока не поддерживает Minecraft 1.20.1"},  // 404
      {"1.20.2", "Fabric пока не поддерживает Minecraft 1.20.2"},
      {"1.20.3", "Не удалось скачать " + server_.url() + "/v2/versions/loader/1.20.3/0.14.22/profile/json: "},
      {"1.20.4", "Недопустимая версия загрузчика «../../../x»"},
  };
  for (const auto& c : cases) {
    write_vanilla(g(), c.game);
    auto id = ensure(LoaderKind::Fabric, c.game);
    ASSERT_FALSE(id.ok()) << c.game;
    EXPECT_EQ(id.error().rfind(c.error_start, 0), 0u) << id.error();
  }
  // Runs after all the cases, so a folder left by any of them is caught, even one with no profile
  // in it.
  for (const auto& e : fs::directory_iterator(g() / "versions"))
    EXPECT_EQ(e.path().filename().string().rfind("fabric-loader", 0), std::string::npos) << e.path();
}

TEST_F(LoaderInstall, ForgeRunsTheCheckedInstallerWithProgress) {
  // The recommended build is older than the latest one and must still be chosen; only the jar of
  // 47.2.0 is served.
  server_.route("GET", kForgePath + "promotions_slim.json", [](const Request&) {
    return Reply::json(R"({"promos":{"1.20.1-latest":"47.3.0","1.20.1-recommended":"47.2.0"}})");
  });
  serve_installer(kForgePath + "1.20.1-47.2.0/forge-1.20.1-47.2.0-installer.jar", installer("forge-ok.jar"));
  // A damaged jar from an earlier run is replaced; the official launcher's profiles are its own.
  test::write_file(g() / "ostrel-installers/forge-1.20.1-47.2.0-installer.jar", "damaged");
  // Laid out differently from what the installer writes, so the check below can tell that the file
  // was rewritten with the entry kept.
  const std::string theirs = "{\n  \"profiles\": {\"x\": {\"name\": \"x\"}},\n  \"version\": 3\n}\n";
  test::write_file(g() / "launcher_profiles.json", theirs);

  auto id = ensure(LoaderKind::Forge, "1.20.1");
  ASSERT_TRUE(id.ok()) << id.error();
  EXPECT_EQ(*id, kForgeId);
  EXPECT_TRUE(fs::is_regular_file(g() / "versions" / kForgeId / (kForgeId + ".json")));
  EXPECT_EQ(test::read_file(g() / "ostrel-installers/forge-1.20.1-47.2.0-installer.jar"),
            test::read_file(installer("forge-ok.jar")));
  // The installer adds its profile and keeps the others.
  const std::string after = test::read_file(g() / "launcher_profiles.json");
  // The entry was on one line before. Finding it spread over three shows that the installer parsed
  // the file and wrote it all out again.
  EXPECT_NE(after.find("\"x\": {\n      \"name\": \"x\"\n    }"), std::string::npos) << after;
  EXPECT_NE(after.find("\"lastVersionId\": \"" + kForgeId + "\""), std::string::npos) << after;
  EXPECT_FALSE(on_disk(g() / "vizovide_profiles.json"));
  // A line from the middle of the run and one near its end show that the log holds the output and
  // not just a failure hint.
  const std::string log = test::read_file(g() / "ostrel-installers" / (kForgeId + "-install.log"));
  EXPECT_NE(log.find("Considering library net.ostrel.fake:lib3:1.0\n"), std::string::npos);
  EXPECT_NE(log.find("Successfully installed client profile forge for version " + kForgeId + " into launcher"),
            std::string::npos);

  // Library events are throttled by real time, so they are taken out before the exact comparison
  // and one of them is looked up separately.
  std::vector<std::string> steps;
  for (const auto& l : labels("loader"))
    if (l.rfind("Скачивание библиотек", 0) != 0) steps.push_back(l);
  // Java is made ready at 2 before the jar is fetched at 3. The processor steps fit 10 + 6 × n /
  // 3, which gives 12, 14 and 16.
  EXPECT_EQ(steps, (std::vector<std::string>{
                       "Поиск сборки Forge для 1.20.1… @1",
                       "Подготовка Java 17 для установщика Forge… @2",
                       "Скачивание установщика Forge 47.2.0… @3",
                       "Запуск установщика Forge 47.2.0… @5",
                       "Запуск процессоров Forge (1/3)… @12",
                       "Запуск процессоров Forge (2/3)… @14",
                       "Запуск процессоров Forge (3/3)… @16",
                       "Финализация профиля Forge… @17",
                   }));
  auto libs = labels("loader");
  // The first of five libraries: 6 + 4 × 1 / 5 is 6.8, shown as 7.
  EXPECT_NE(std::find(libs.begin(), libs.end(), "Скачивание библиотек Forge (1/5)… @7"), libs.end());

  const size_t before = server_.request_count();
  auto again = ensure(LoaderKind::Forge, "1.20.1");
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(server_.request_count(), before);
}

// A folder no other launcher has touched: the installers refuse it unless the
// official launcher's profiles file is there, so the launcher writes its stub.
TEST_F(LoaderInstall, ForgeAndNeoForgeInstallIntoAFolderNoOtherLauncherMade) {
  // For 1.21.1 the numbers start with 21.1. Of those, 21.1.10 beats 21.1.5 as a number, the beta
  // is passed over though it is higher, and the entry that is not a string must not spoil the
  // list.
  server_.route("GET", "/api/maven/versions/releases/net/neoforged/neoforge", [](const Request&) {
    return Reply::json(R"({"isSnapshot":false,"versions":["20.4.1","21.1.5",7,"21.1.10","21.1.11-beta"]})");
  });
  serve_installer("/releases/net/neoforged/neoforge/21.1.10/neoforge-21.1.10-installer.jar",
                  installer("neoforge-ok.jar"));
  serve_installer(kForgePath + "1.20.1-47.2.0/forge-1.20.1-47.2.0-installer.jar", installer("forge-ok.jar"));
  struct Case {
    LoaderKind kind;
    std::string game;
    // The Forge cases pin their version because this test serves no promotions file. The NeoForge
    // case leaves it out and so goes through the version list.
    std::optional<std::string> lv;
    std::string id;
    std::string jar;
    std::string profile;              // the name the installer gives its launcher profile
    std::string other_launcher_file;  // beside the launcher's own files, or ""
  };
  const std::vector<Case> cases = {
      {LoaderKind::NeoForge, "1.21.1", std::nullopt, "neoforge-21.1.10", "neoforge-21.1.10-installer.jar", "NeoForge",
       ""},
      {LoaderKind::Forge, "1.20.1", "47.2.0", kForgeId, "forge-1.20.1-47.2.0-installer.jar", "forge", ""},
      // The Microsoft Store launcher's file satisfies the installers, but it is not the file named.
      {LoaderKind::Forge, "1.20.1", "47.2.0", kForgeId, "forge-1.20.1-47.2.0-installer.jar", "forge",
       "launcher_profiles_microsoft_store.json"},
  };
  int n = 0;
  for (const auto& c : cases) {
    // A separate folder for each case. The two Forge cases install the same id, and in a shared
    // folder the second would be found as installed and never run.
    const fs::path gd = g() / ("bare" + std::to_string(n++));
    write_vanilla(gd, c.game);  // what the launch fetched first
    // With the store launcher's file present the installer would accept the folder anyway, yet
    // launcher_profiles.json is still expected below.
    if (!c.other_launcher_file.empty()) test::write_file(gd / c.other_launcher_file, R"({"profiles":{}})");
    auto id = ensure(c.kind, c.game, c.lv, &gd);
    ASSERT_TRUE(id.ok()) << c.id << ": " << id.error();
    EXPECT_EQ(*id, c.id);
    // The stub's keys as the installer wrote them back around the profile it added.
    EXPECT_EQ(kStub.size(), 41u);
    // The whole file is compared, down to the missing newline at its end. An extra key or a lost
    // one in the stub would show.
    EXPECT_EQ(test::read_file(gd / "launcher_profiles.json"),
              "{\n  \"profiles\": {\n    \"" + c.profile + "\": {\n      \"name\": \"" + c.profile +
                  "\",\n      \"type\": \"custom\",\n      \"lastVersionId\": \"" + c.id +
                  "\"\n    }\n  },\n  \"settings\": {},\n  \"version\": 3\n}")
        << c.id;
    EXPECT_FALSE(on_disk(gd / "vizovide_profiles.json")) << c.id;
    // Where the installers put the profile and the libraries it names.
    EXPECT_TRUE(fs::is_regular_file(gd / "versions" / c.id / (c.id + ".json"))) << c.id;
    // The jar lies in the game folder itself, so the installer was given this case's folder and
    // not the fixture's.
    EXPECT_TRUE(fs::is_regular_file(gd / "libraries/net/ostrel/fake/fakeloader/1.0/fakeloader-1.0.jar")) << c.id;
    // The installer's own log beside its jar, and ours with its whole output.
    EXPECT_TRUE(fs::is_regular_file(gd / "ostrel-installers" / (c.jar + ".log"))) << c.id;
    const std::string log = test::read_file(gd / "ostrel-installers" / (c.id + "-install.log"));
    EXPECT_EQ(log.find("you need to run the launcher first"), std::string::npos) << log;
    // The installer's parting words, which show that it ran to its end.
    EXPECT_NE(log.find("You can delete this installer file now if you wish"), std::string::npos) << log;
  }
}

// The stand-in refuses as the published installers' client install does: with
// their message and exit code 1 when neither of the official launchers' profiles
// files is there (a folder of that name passes, as their exists() check lets it).
TEST(FakeInstaller, RefusesAFolderWithoutTheOfficialLaunchersProfiles) {
  // `refused` and `code` are separate because exit code 1 has two meanings here: turned away at
  // the check, or failed later with the version already written. `code` is read only when the case
  // is not refused.
  struct Case {
    std::string present;  // "", a file, or "dir:" and a folder
    bool refused;
    int code;
  };
  const std::vector<Case> cases = {
      {"", true, 1},
      {"vizovide_profiles.json", true, 1},
      {"launcher_profiles.json", false, 0},
      {"launcher_profiles_microsoft_store.json", false, 0},
      // Past the check, the run fails where the installer reads the file to add its profile.
      {"dir:launcher_profiles.json", false, 1},
  };
  test::TempDir tmp;
  int n = 0;
  for (const auto& c : cases) {
    const fs::path gd = tmp.path() / ("g" + std::to_string(n++));
    fs::create_directories(gd);
    if (c.present.starts_with("dir:")) fs::create_directories(gd / c.present.substr(4));
    else if (!c.present.empty()) test::write_file(gd / c.present, R"({"profiles":{}})");
    // Run from the temporary folder because the installer leaves its own log in the working
    // directory. "2>&1" merges both streams, so the refusal is seen whichever one carries it.
    const std::string cmd = "cd '" + tmp.path().string() + "' && '" + std::string(OSTREL_JAVA_BIN) + "' -jar '" +
                            installer("forge-ok.jar").string() + "' --installClient '" + gd.string() + "' 2>&1";
    std::FILE* f = ::popen(cmd.c_str(), "r");
    ASSERT_NE(f, nullptr);
    std::string out;
    char buf[4096];
    // Reads to the end of the output before pclose, so the installer cannot stall on a full pipe.
    // The length is passed because fread adds no terminator.
    for (size_t got; (got = std::fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, got);
    const int status = ::pclose(f);
    // pclose returns a wait status. WEXITSTATUS has a meaning only if the process exited by
    // itself, so this has to be checked first.
    ASSERT_TRUE(WIFEXITED(status)) << c.present;
    const std::string refusal = "There is no minecraft launcher profile in \"" + gd.string() +
                                "\", you need to run the launcher first!\nThere was an error during installation\n";
    if (c.refused) {
      EXPECT_EQ(WEXITSTATUS(status), 1) << c.present << out;
      // Compared at the end because the installer may print other lines before it refuses.
      EXPECT_TRUE(out.ends_with(refusal)) << out;
      // The refusal comes before anything is written to the folder.
      EXPECT_FALSE(on_disk(gd / "versions")) << c.present;
    } else {
      EXPECT_EQ(WEXITSTATUS(status), c.code) << c.present << out;
      EXPECT_EQ(out.find("you need to run the launcher first"), std::string::npos) << out;
      // Holds for the case with exit code 1 as well: the version file is written before the
      // launcher's profiles are read.
      EXPECT_TRUE(fs::is_regular_file(gd / "versions" / kForgeId / (kForgeId + ".json"))) << c.present;
    }
    // The log takes its name from the jar and lands beside the working directory's other files,
    // not in the target folder.
    EXPECT_TRUE(fs::is_regular_file(tmp.path() / "forge-ok.jar.log")) << c.present;
  }
}

TEST_F(LoaderInstall, NoBuildForTheGameVersion) {
  // The file loads and has builds, but none for 1.19.2, so the error must speak of a missing build
  // and not of a failed download.
  server_.route("GET", kForgePath + "promotions_slim.json",
                [](const Request&) { return Reply::json(R"({"promos":{"1.20.1-latest":"47.3.0"}})"); });
  // 20.1.5 is numbered as a build for 1.20.1 would be, and still the answer expected for 1.20.1 is
  // that there is none.
  server_.route("GET", "/api/maven/versions/releases/net/neoforged/neoforge",
                [](const Request&) { return Reply::json(R"({"versions":["20.1.5","21.1.10"]})"); });
  write_vanilla(g(), "1.19.2");
  auto forge = ensure(LoaderKind::Forge, "1.19.2");
  ASSERT_FALSE(forge.ok());
  EXPECT_EQ(forge.error(), "Для Minecraft 1.19.2 нет сборки Forge");
  auto neo = ensure(LoaderKind::NeoForge, "1.20.1");
  ASSERT_FALSE(neo.ok());
  EXPECT_EQ(neo.error(), "Для Minecraft 1.20.1 нет сборки NeoForge");
  // The lists may be fetched, but with no build chosen no installer may be asked for.
  for (const auto& r : server_.requests()) EXPECT_EQ(r.path.find("installer"), std::string::npos) << r.path;
}

TEST_F(LoaderInstall, ANamedNeoForgeBuildBefore1202IsRefusedBeforeAnyRequest) {
  // What a pack imported earlier names: NeoForge's 1.20.1 build, published only under Forge's artifact.
  for (const auto& [game, lv] : {std::pair{"1.20.1", "47.1.106"}, std::pair{"1.19.2", "43.2.0"}}) {
    write_vanilla(g(), game);
    // The version is well formed, so it is the game version that causes the refusal. The message
    // differs from the "no build" one given when no version is named.
    auto id = ensure(LoaderKind::NeoForge, game, std::string(lv));
    ASSERT_FALSE(id.ok()) << game;
    EXPECT_EQ(id.error(),
              "NeoForge для Minecraft " + std::string(game) + " Ostrel пока не поддерживает (NeoForge — с 1.20.2).");
  }
  EXPECT_EQ(server_.request_count(), 0u);
  // The refusal also comes before the folder for installers is made.
  EXPECT_FALSE(on_disk(g() / "ostrel-installers"));
}

TEST_F(LoaderInstall, BadLoaderVersionIsRefusedBeforeAnyRequest) {
  // The version goes into a URL and a file name, so climbing out, a slash in the middle and a
  // space before an option are each refused.
  for (const char* lv : {"../../../etc", "47.2.0/../../x", "47.2.0 --x"}) {
    auto id = ensure(LoaderKind::Forge, "1.20.1", std::string(lv));
    ASSERT_FALSE(id.ok());
    EXPECT_EQ(id.error().rfind("Недопустимая версия загрузчика «" + std::string(lv) + "»", 0), 0u) << id.error();
  }
  EXPECT_EQ(server_.request_count(), 0u);
}

TEST_F(LoaderInstall, InstallerWithoutItsChecksumIsNeverRun) {
  // The real jar is served every time and only its checksum varies, so nothing but the checksum
  // can stop the run.
  struct Case {
    std::string version;
    std::string sha1;  // what the repository answers beside the jar
    std::string error_part;
  };
  // The first gets a 404, which the message must report with the address and host. The second
  // parses but does not match. The third is not a digest and is treated as if there were none.
  const std::vector<Case> cases = {
      {"47.2.1", "", "нет контрольной суммы " + server_.url() + kForgePath +
                         "1.20.1-47.2.1/forge-1.20.1-47.2.1-installer.jar.sha1 (сервер " + host_of(server_.url()) +
                         " ответил ошибкой 404). Установщик не запущен."},
      {"47.2.2", "0000000000000000000000000000000000000000\n", "файл не совпал с контрольной суммой"},
      {"47.2.3", "<html>moved</html>", "нет контрольной суммы"},
  };
  for (const auto& c : cases) {
    const std::string file = "forge-1.20.1-" + c.version + "-installer.jar";
    serve_installer(kForgePath + "1.20.1-" + c.version + "/" + file, installer("forge-ok.jar"), c.sha1);
    // An older jar under the same name must go as well, or a failed check would leave something to
    // run.
    test::write_file(g() / "ostrel-installers" / file, "stale jar");
    auto id = ensure(LoaderKind::Forge, "1.20.1", c.version);
    ASSERT_FALSE(id.ok()) << c.version;
    EXPECT_NE(id.error().find(c.error_part), std::string::npos) << id.error();
    EXPECT_FALSE(on_disk(g() / "ostrel-installers" / file)) << c.version;
    // The download's partial file must not stay behind either.
    EXPECT_FALSE(on_disk(g() / "ostrel-installers" / (file + ".part"))) << c.version;
  }
  // The log appears when an installer runs. It would carry this id, the one forge-ok.jar installs.
  EXPECT_FALSE(on_disk(g() / "ostrel-installers" / (kForgeId + "-install.log")));
  EXPECT_FALSE(on_disk(g() / "versions" / kForgeId));
}

TEST_F(LoaderInstall, FailedInstallerRunsAreExplainedAndLeaveNoProfile) {
  // The defaults let most cases give just a jar and an error; the others shorten the limit, block
  // the log or plant a profiles file.
  struct Case {
    std::string jar;
    std::string error;  // "{log}" stands for the log path
    std::chrono::milliseconds limit = kInstallerTimeout;
    bool log_blocked = false;  // a folder stands where the log goes
    std::string profiles = "";  // launcher_profiles.json another launcher left, or ""
  };
  // The cases stop at different stages: the log cannot be opened, the installer exits with an
  // error, it succeeds without writing its version, it runs out of time, or the jar is rejected
  // before it is run.
  const std::vector<Case> cases = {
      {"forge-ok.jar", "{log}: Is a directory (os error 21)", kInstallerTimeout, true},
      // The installers end with a generic line; the hint is the one that gave the cause.
      {"forge-fail.jar",
       "Установщик Forge завершился с ошибкой (код 1): Failed to run processor: "
       "java.lang.IllegalStateException:processor broke. Журнал: {log}"},
      {"forge-silent.jar", "Установщик Forge завершился с ошибкой (код 1). Журнал: {log}"},
      {"forge-noversion.jar", "Установщик Forge завершился, но профиль " + kForgeId + " не появился. Журнал: {log}"},
      {"forge-hang.jar", "Установщик Forge не завершился за 2 с и был остановлен. Журнал: {log}", 2s},
      {"forge-old.jar",
       "Forge для Minecraft 1.20.1 использует старый установщик, его Ostrel пока не поддерживает (Forge — с 1.12.2, "
       "NeoForge — с 1.20.2). Это не установщик Forge/NeoForge нового формата (нет install_profile.json)"},
      {"forge-escape.jar", "Недопустимое имя версии: ../../escape"},
      // Another launcher's file that is not JSON: never rewritten, so the installer stops at it.
      {"forge-ok.jar",
       "Установщик Forge завершился с ошибкой (код 1): A problem installing was detected, install cannot continue. "
       "Журнал: {log}",
       kInstallerTimeout, false, "{\"profiles\": {\"x\": "},
  };
  int n = 0;
  for (const auto& c : cases) {
    // Versions run from 47.2.10 upwards, one for each case, so every jar has its own URL and
    // routes do not replace each other.
    const std::string version = "47.2." + std::to_string(10 + n++);
    const fs::path gd = g() / ("case" + version);
    write_vanilla(gd, "1.20.1");
    serve_installer(kForgePath + "1.20.1-" + version + "/forge-1.20.1-" + version + "-installer.jar",
                    installer(c.jar));
    // Named after the id inside the jar, not after the version requested, so it is the same file
    // name in every case.
    const std::string log = (gd / "ostrel-installers" / (kForgeId + "-install.log")).string();
    // Creates a folder at the log's own path, so opening it for writing fails with "Is a
    // directory".
    if (c.log_blocked) fs::create_directories(log);
    if (!c.profiles.empty()) test::write_file(gd / "launcher_profiles.json", c.profiles);
    auto id = ensure(LoaderKind::Forge, "1.20.1", version, &gd, c.limit);
    ASSERT_FALSE(id.ok()) << c.jar;
    std::string want = c.error;
    // Replaces the 5 characters of "{log}". Errors raised before a log exists have no such mark
    // and are compared as they stand.
    if (auto at = want.find("{log}"); at != std::string::npos) want.replace(at, 5, log);
    EXPECT_EQ(id.error(), want);
    // Also holds for a run that was stopped or failed halfway: a profile left here would make the
    // next call take the loader for installed.
    EXPECT_FALSE(on_disk(gd / "versions" / kForgeId / (kForgeId + ".json"))) << c.jar;
    EXPECT_FALSE(on_disk(gd / "escape")) << c.jar;
    // From "versions" in the case's folder, "../../escape" leads to the fixture's folder, and one
    // level less leads to the case's own. Both are checked.
    EXPECT_FALSE(on_disk(g() / "escape")) << c.jar;
    if (!c.profiles.empty()) {
      // Another launcher's file must come through unchanged, even when it cannot be parsed.
      EXPECT_EQ(test::read_file(gd / "launcher_profiles.json"), c.profiles);
    }
  }
}

TEST_F(LoaderInstall, InstallerOutputIsDrainedWhateverItCarries) {
  struct Case {
    std::string jar;
    std::string version;
    std::string in_log;
    bool library_progress;
  };
  // The bytes EF BF BD are U+FFFD in UTF-8, the replacement character, so output that is not valid
  // text reaches the log decoded and does not end the reading. The second jar's library line is
  // expected in the log but gives no progress.
  const std::vector<Case> cases = {
      {"forge-flood.jar", "47.2.20", "\xEF\xBF\xBD\xEF\xBF\xBDx\xEF\xBF\xBD\n", true},  // junk line, lossy
      {"forge-stderr.jar", "47.2.21", "Considering library net.ostrel.fake:lib0:1.0\n", false},
  };
  for (const auto& c : cases) {
    const fs::path gd = g() / ("case" + c.version);
    write_vanilla(gd, "1.20.1");
    serve_installer(kForgePath + "1.20.1-" + c.version + "/forge-1.20.1-" + c.version + "-installer.jar",
                    installer(c.jar));
    // Events from the case before would otherwise count as this one's library progress.
    sent_.clear();
    auto id = ensure(LoaderKind::Forge, "1.20.1", c.version, &gd);
    ASSERT_TRUE(id.ok()) << c.jar << ": " << id.error();
    const std::string log = test::read_file(gd / "ostrel-installers" / (kForgeId + "-install.log"));
    EXPECT_NE(log.find(c.in_log), std::string::npos) << c.jar;
    // 4u << 20 is 4,194,304 bytes, far more than a pipe holds. If the output were not read while
    // the installer runs, it would block on writing and never finish.
    EXPECT_GT(log.size(), c.library_progress ? 4u << 20 : 0u) << c.jar;  // the flood is all in the log
    bool library = false;
    // One library label is enough, since throttling decides how many of them are sent.
    for (const auto& l : labels("loader")) library = library || l.rfind("Скачивание библиотек", 0) == 0;
    EXPECT_EQ(library, c.library_progress) << c.jar;
  }
}

}  // namespace
}  // namespace ostrel::loaders
