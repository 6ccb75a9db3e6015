// The launcher's main job end to end: the real program installs a synthetic
// version from local services and starts the fixture game on the real JVM.
#include <gtest/gtest.h>

#include <fstream>

#include "auth/store.h"
#include "auth_fixture.h"
#include "core/digest.h"
#include "core/game_dir.h"
#include "install_fixtures.h"
#include "support/run_ostrel.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace ostrel::test {
namespace {

// Goes into addresses, file names and labels. The Forge test spells the same version out in its
// own strings, so a change here has to be made there too.
constexpr const char* kVersion = "1.20.1";

std::string slurp(const fs::path& p) { return read_file(p); }

// Every file below `dir` whose name ends with `suffix`.
std::vector<fs::path> files_ending(const fs::path& dir, const std::string& suffix) {
  // A missing directory gives an empty result instead of an exception, and an error on the way
  // ends the walk with what was found so far.
  std::vector<fs::path> out;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    auto n = it->path().filename().string();
    // The length check comes first because the subtraction is unsigned and would wrap for a name
    // shorter than the suffix.
    if (n.size() >= suffix.size() && n.compare(n.size() - suffix.size(), suffix.size(), suffix) == 0)
      out.push_back(it->path());
  }
  return out;
}

// SetUp publishes from the leaves up, because each document carries the address, hash and size of
// what it names: first the jars, assets and Java, then the asset index and runtime manifest, then
// the version JSON, and last the version manifest. launch then runs the program with env(), which
// points the services at srv_ and the home folder at tmp_; the static helpers read the events of
// that run.
class LaunchRoad : public ::testing::Test {
 protected:
  void SetUp() override {
    // The client jar is the fixture game itself.
    client_ = srv_.serve("/data/client.jar", slurp(OSTREL_FIXTURE_GAME_JAR));
    std::string lib_jar;
    {
      // Both jars are read into strings inside this block, so nothing later depends on the
      // temporary folder.
      TempDir t;
      write_zip(t / "lib.jar", {{"org/example/Lib.class", bytes_of(300, 1)}});
      lib_jar = slurp(t / "lib.jar");
      write_zip(t / "natives.jar", {{"libsyn.so", bytes_of(200, 2)}, {"META-INF/MANIFEST.MF", "x"}});
      natives_jar_ = slurp(t / "natives.jar");
    }
    auto lib = srv_.serve("/libs/org/example/lib/1.0/lib-1.0.jar", lib_jar);
    // artifact_library takes a whole Served, so the address is swapped in a copy; the other
    // documents call address() directly.
    Served lib_at = lib;
    lib_at.url = address(lib, Service::Libraries);
    auto nat = srv_.serve("/libs/org/example/syn-natives/1.0/syn-natives-1.0-natives-linux.jar", natives_jar_);
    // A library with natives only and no main artifact. The value under "linux" is the key to look
    // up in "classifiers", so the two strings must stay equal.
    Json natives_lib = {{"name", "org.example:syn-natives:1.0"},
                        {"natives", {{"linux", "natives-linux"}}},
                        {"downloads",
                         {{"classifiers",
                           {{"natives-linux",
                             {{"path", "org/example/syn-natives/1.0/syn-natives-1.0-natives-linux.jar"},
                              {"url", address(nat, Service::Libraries)},
                              {"sha1", nat.sha1},
                              {"size", nat.size}}}}}}}};
    // Assets: two objects, one hash shared by two names.
    auto a1 = bytes_of(1000, 3), a2 = bytes_of(2000, 4);
    Json objects = Json::object();
    // The first pair fixes the element type and the other two are converted to it. Both lang names
    // carry the same bytes, so they share one hash and one address, which the first test expects
    // to be requested once.
    for (auto [name, data] : {std::pair{"minecraft/sounds/a.ogg", a1}, {"minecraft/lang/x.json", a2},
                              {"minecraft/lang/y.json", a2}}) {
      auto h = sha1_hex(data);
      // Objects are addressed by content: a hash starting with "ab" is served at /ab/ followed by
      // the full hash. The index therefore needs only hash and size, no address.
      srv_.serve("/" + h.substr(0, 2) + "/" + h, data);
      objects[name] = {{"hash", h}, {"size", data.size()}};
    }
    auto index = srv_.serve("/meta/indexes/syn.json", dump_compact(Json{{"objects", objects}}));
    // A Java runtime whose java hands over to this machine's JDK.
    auto java = srv_.serve("/data/runtime/java", std::string("#!/bin/sh\nexec ") + OSTREL_JAVA_BIN + " \"$@\"\n");
    // The script served above uses exec, so the JVM takes over the shell's process and its exit
    // code is the game's own; the quoted "$@" keeps arguments with spaces whole. The file is
    // marked executable because it is started directly.
    Json runtime_manifest = {
        {"files",
         {{"bin", {{"type", "directory"}}},
          {"bin/java",
           {{"type", "file"},
            {"executable", true},
            {"downloads", {{"raw", {{"url", address(java, Service::MojangData)}, {"sha1", java.sha1}, {"size", java.size}}}}}}}}}};
    auto rt = srv_.serve("/meta/runtime/syn-manifest.json", dump_compact(runtime_manifest));
    // Looked up by platform, then by component. The component name must match javaVersion in the
    // version JSON below, and the first test searches for it in the path of the Java that was
    // used.
    srv_.serve_json("/v1/products/java-runtime/2ec0cc96c44e5a76b9c8b7c39df7210883d12871/all.json",
                    {{"linux",
                      {{"java-runtime-syn",
                        {{{"manifest", {{"url", address(rt, Service::MojangMeta)}, {"sha1", rt.sha1}, {"size", rt.size}}},
                          {"version", {{"name", "17.0.8"}}}}}}}}});
    // Ties the served pieces together. The index id "syn" becomes the file name
    // assets/indexes/syn.json, and the main class must exist in the client jar, which is the
    // fixture game. The class path and natives folder reach the JVM only through the placeholders
    // in "jvm".
    Json version = {
        {"id", kVersion},
        {"type", "release"},
        {"mainClass", "net.minecraft.client.main.Main"},
        {"assets", "syn"},
        {"assetIndex", {{"id", "syn"}, {"url", address(index, Service::MojangMeta)}, {"sha1", index.sha1}, {"size", index.size}}},
        {"downloads", {{"client", {{"url", address(client_, Service::MojangData)}, {"sha1", client_.sha1}, {"size", client_.size}}}}},
        {"javaVersion", {{"component", "java-runtime-syn"}, {"majorVersion", 17}}},
        {"libraries", {artifact_library("org.example:lib:1.0", "org/example/lib/1.0/lib-1.0.jar", lib_at), natives_lib}},
        {"arguments",
         {{"game",
           {"--username", "${auth_player_name}", "--version", "${version_name}", "--gameDir", "${game_directory}",
            "--assetsDir", "${assets_root}", "--assetIndex", "${assets_index_name}", "--uuid", "${auth_uuid}",
            "--accessToken", "${auth_access_token}"}},
          {"jvm", {"-Djava.library.path=${natives_directory}", "-cp", "${classpath}"}}}}};
    auto vj = srv_.serve(std::string("/meta/v1/packages/") + kVersion + ".json", dump_compact(version));
    // The hash is that of the version JSON exactly as served, so that document has to be published
    // before this entry is built.
    Json entry = {{"id", kVersion}, {"type", "release"}, {"url", address(vj, Service::MojangMeta)},
                  {"releaseTime", "2023-06-12T13:25:51+00:00"}, {"sha1", vj.sha1}};
    Json manifest = {{"latest", {{"release", kVersion}, {"snapshot", kVersion}}}, {"versions", Json::array({entry})}};
    srv_.serve_json("/mc/game/version_manifest_v2.json", manifest);
  }

  // Where a document names the file: the local server, or with
  // public_addresses_ the service's public host, as real documents do.
  std::string address(const Served& file, Service on) const {
    // The path is the same in both cases, so hit counts by path work for either kind of address.
    return public_addresses_ ? std::string(service_info(on).default_url) + file.path : file.url;
  }

  std::map<std::string, std::optional<std::string>> env() {
    auto e = srv_.server().env({Service::MojangMeta, Service::MojangData, Service::MojangLauncher,
                                Service::MojangLauncherMeta, Service::Libraries, Service::Resources,
                                Service::FabricMeta, Service::FabricMaven, Service::ForgeFiles, Service::ForgeMaven,
                                Service::NeoForgeMaven});
    // The game folder then lies at .minecraft below tmp_, which is where game() looks.
    e["HOME"] = tmp_.path().string();
    e["APPDATA"] = tmp_.path().string();
    e["XDG_CONFIG_HOME"] = (tmp_ / "cfg").string();
    e["XDG_RUNTIME_DIR"] = (tmp_ / "run").string();
    e["DBUS_SESSION_BUS_ADDRESS"] = std::nullopt;
    // No Java is offered from the environment, as the runtime is meant to come from the served
    // manifest.
    e["JAVA_HOME"] = std::nullopt;
    // Applied last, so a test's own value replaces a default of the same name.
    for (const auto& [k, v] : extra_env_) e[k] = v;
    return e;
  }

  ProcessResult launch(const Json& args) { return invoke("launch_minecraft", dump_compact(args), env(), 240); }

  fs::path game() const { return tmp_ / ".minecraft"; }

  static std::vector<std::string> names(const std::vector<Json>& events) {
    std::vector<std::string> out;
    for (const auto& e : events) out.push_back(e["event"].get<std::string>());
    return out;
  }
  // Drops only adjacent repeats: client, client, libraries becomes client, libraries. A stage that
  // came back later would be listed again, so the comparison also proves the order.
  static std::vector<std::string> stages(const std::vector<Json>& events) {
    std::vector<std::string> out;
    for (const auto& e : events)
      if (e["event"] == "download-progress") {
        auto s = e["payload"]["stage"].get<std::string>();
        if (out.empty() || out.back() != s) out.push_back(s);
      }
    return out;
  }
  // The game-log lines of a run in order, then checks game-exit came last.
  static std::vector<Json> game_lines(const std::vector<Json>& events, Json* exit) {
    // Each event may carry several lines, which are flattened into one list. Without a game-exit
    // event *exit is left as it was, so callers pass a null Json and check is_object() before
    // reading fields.
    std::vector<Json> lines;
    for (size_t i = 0; i < events.size(); ++i) {
      if (events[i]["event"] == "game-log")
        for (const auto& l : events[i]["payload"]["lines"]) lines.push_back(l);
      if (events[i]["event"] == "game-exit") {
        // A second game-exit would fail here too, since only one event can have the last index.
        EXPECT_EQ(i, events.size() - 1) << "game-exit is the last event";
        *exit = events[i]["payload"];
      }
    }
    return lines;
  }

  FileServer srv_;
  TempDir tmp_;
  // Kept so that tests can compare the installed jar with the served bytes.
  Served client_;
  std::string natives_jar_;
  std::map<std::string, std::optional<std::string>> extra_env_;
  // Read while SetUp builds the documents, so changing it afterwards has no effect on them.
  bool public_addresses_ = false;
};

// The second launch relies on the files the first one left, so both belong in one test.
TEST_F(LaunchRoad, InstallsStartsAndReportsTheRunThenASecondLaunchMakesNoRequest) {
  auto r = launch({{"version", std::string("Release ") + kVersion}, {"username", "Steve"}, {"instanceId", "main"},
                   {"instanceName", "Main"}});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  Json answer = r.answer();
  EXPECT_EQ(answer["mode"], "started");
  EXPECT_EQ(answer["versionId"], kVersion);
  EXPECT_TRUE(answer["pid"].is_number());
  const fs::path inst = game() / "instances/main";
  // The instance and the version by their labels; the log's path stays out of the toast.
  EXPECT_EQ(answer["message"], std::string("Main · Release ") + kVersion + " · офлайн, Steve.");
  // Shows that the downloaded runtime was used and not some other Java on the machine.
  EXPECT_NE(answer["java"].get<std::string>().find("runtime/java-runtime-syn"), std::string::npos);

  auto events = r.events();
  EXPECT_EQ(stages(events), (std::vector<std::string>{"prepare", "manifest", "version", "client", "libraries",
                                                       "natives", "assets", "java", "launch", "done"}));
  Json exit;
  auto lines = game_lines(events, &exit);
  ASSERT_TRUE(exit.is_object()) << r.err;
  EXPECT_EQ(exit["instanceId"], "main");
  EXPECT_EQ(exit["code"], 0);
  EXPECT_EQ(exit["crashed"], false);
  std::vector<std::string> texts;
  // The fixture's closing line proves that the game ran to its end, not merely that a process was
  // started.
  for (const auto& l : lines) texts.push_back(l["text"]);
  EXPECT_NE(std::find(texts.begin(), texts.end(), "fixture done"), texts.end());

  // What the run left in the game directory.
  Json ij = Json::parse(slurp(inst / "instance.json"));
  // Only the presence of the keys is checked, as times differ from run to run. The version is
  // stored as the label "Release 1.20.1", not as the bare id.
  for (const char* k : {"created", "id", "lastExitCode", "lastPlayed", "name", "playTime", "version"})
    EXPECT_TRUE(ij.contains(k)) << k;
  EXPECT_EQ(ij["version"], std::string("Release ") + kVersion);
  EXPECT_EQ(ij["lastExitCode"], 0);
  EXPECT_NE(slurp(inst / "ostrel-launch.log").find("fixture done\n"), std::string::npos);
  EXPECT_EQ(slurp(game() / "versions" / kVersion / (std::string(kVersion) + ".jar")), client_.content);
  EXPECT_TRUE(fs::exists(game() / "libraries/org/example/lib/1.0/lib-1.0.jar"));
  EXPECT_TRUE(fs::exists(game() / "versions" / kVersion / "natives/libsyn.so"));
  EXPECT_TRUE(fs::exists(game() / "assets/indexes/syn.json"));
  EXPECT_TRUE(files_ending(game(), ".part").empty());
  // The shared hash was fetched once.
  EXPECT_EQ(srv_.hits("/" + sha1_hex(bytes_of(2000, 4)).substr(0, 2) + "/" + sha1_hex(bytes_of(2000, 4))), 1u);

  // Counts requests for all paths together, so even a repeated fetch of the manifest would show.
  const size_t before = srv_.total_hits();
  auto again = launch({{"version", std::string("Release ") + kVersion}, {"username", "Steve"}, {"instanceId", "main"}});
  ASSERT_EQ(again.exit_code, 0) << again.out << again.err;
  EXPECT_EQ(srv_.total_hits(), before) << "an installed version makes no request";
  // The manifest, version, libraries, assets and java stages are gone; client and natives are
  // still reported, though nothing is fetched.
  EXPECT_EQ(stages(again.events()), (std::vector<std::string>{"prepare", "client", "natives", "launch", "done"}));
}

// Real documents name the public hosts. With every service moved to the local
// server, an install fetches each file from there, once: a request to a public
// host would fail here, where there is no other network.
class LaunchRoadOnPublicAddresses : public LaunchRoad {
 protected:
  // The flag has to be set first, because the base SetUp already writes the addresses into the
  // documents.
  void SetUp() override {
    public_addresses_ = true;
    LaunchRoad::SetUp();
  }
};

TEST_F(LaunchRoadOnPublicAddresses, AnInstallFetchesEveryFileFromTheMovedHosts) {
  auto r = launch({{"version", std::string("Release ") + kVersion}, {"username", "Steve"}, {"instanceId", "main"}});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(slurp(game() / "versions" / kVersion / (std::string(kVersion) + ".jar")), client_.content);
  // Files whose address stands in a document. Asset objects are left out, as their addresses are
  // derived from their hashes.
  for (const std::string& path :
       {std::string("/meta/v1/packages/") + kVersion + ".json", std::string("/data/client.jar"),
        std::string("/libs/org/example/lib/1.0/lib-1.0.jar"),
        std::string("/libs/org/example/syn-natives/1.0/syn-natives-1.0-natives-linux.jar"),
        std::string("/meta/indexes/syn.json"), std::string("/meta/runtime/syn-manifest.json"),
        std::string("/data/runtime/java")})
    EXPECT_EQ(srv_.hits(path), 1u) << path;
}

// The launcher itself still exits with 0: its own code tells whether the launch worked, while the
// game's failure is told by the code 1 in the event.
TEST_F(LaunchRoad, ACrashingGameIsExplainedInItsExitEvent) {
  auto r = launch({{"version", std::string("Release ") + kVersion}, {"username", "Alex"},
                   {"jvmArgs", "-Dostrel.fixture=exception"}});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  Json exit;
  game_lines(r.events(), &exit);
  ASSERT_TRUE(exit.is_object()) << r.err;
  EXPECT_EQ(exit["crashed"], true);
  EXPECT_EQ(exit["code"], 1);
  // The title only has to be non-empty, so the wording can change without touching this test.
  ASSERT_TRUE(exit["reason"].is_object());
  EXPECT_FALSE(exit["reason"]["title"].get<std::string>().empty());
}

TEST_F(LaunchRoad, AFailedDownloadEndsTheLaunchAndLeavesNoHalfFile) {
  // The version JSON still names the library, so the launch gets through the earlier documents and
  // fails at this one file.
  srv_.remove("/libs/org/example/lib/1.0/lib-1.0.jar");
  auto r = launch({{"version", std::string("Release ") + kVersion}});
  EXPECT_EQ(r.exit_code, 1);
  // A failed launch answers with a plain JSON string instead of the object a started one gives.
  std::string text = r.answer().get<std::string>();
  // A search limited to position 0 that returns 0 means the text starts with this phrase.
  EXPECT_EQ(text.rfind("Не удалось скачать", 0), 0u) << text;
  EXPECT_NE(text.find("lib-1.0.jar"), std::string::npos) << text;
  EXPECT_FALSE(fs::exists(game() / "libraries/org/example/lib/1.0/lib-1.0.jar"));
  EXPECT_TRUE(files_ending(game(), ".part").empty());
  // No exit may be reported for a game that was never started.
  for (const auto& e : r.events()) EXPECT_NE(e["event"], "game-exit");
}

TEST_F(LaunchRoad, AStoredMicrosoftAccountIsRenewedAndItsTokenNeverPrinted) {
  // A second local server, for the sign-in services; srv_ keeps serving the game files.
  FakeServices ms;
  // One CA file that trusts both local servers.
  fs::path both = tmp_ / "cas.pem";
  {
    // The stream is closed at the end of this block, so the whole file is written before the
    // program reads it. PEM certificates can simply be put one after another.
    std::ofstream f(both);
    f << slurp(srv_.server().ca_file()) << slurp(ms.server.ca_file());
  }
  // The assignment replaces the whole map, so the two single entries have to come after it.
  extra_env_ = ms.server.env({Service::MicrosoftLogin, Service::XboxUserAuth, Service::Xsts,
                              Service::MinecraftServices, Service::MojangTextures});
  extra_env_["OSTREL_CA_FILE"] = both.string();
  extra_env_["OSTREL_MS_CLIENT_ID"] = "00000000-test-client";
  ms.set_tokens({kTokenAnswer});
  {
    // The account is saved by this process but read by the launched program, so both must see the
    // same config folder, the same home and no session bus.
    ScopedEnv cfg;
    cfg.set("XDG_CONFIG_HOME", (tmp_ / "cfg").string());
    cfg.set("HOME", tmp_.path().string());
    cfg.set("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
    StoredAccount a;
    a.uuid = "0f1e2d3c4b5a69788796a5b4c3d2e1f0";
    a.name = "Alex";
    a.refresh_token = "old-refresh-token";
    a.mc_token = "old-mc-token";
    a.mc_expires_at = 1000;  // long expired: renewed before the launch
    ASSERT_TRUE(AccountStore(tmp_ / "cfg" / kAppIdentifier).save({a}).ok());
  }
  // The game is told by a JVM property where to write its arguments. That gives the test a place
  // to find the token, which must not appear in the output or the log.
  fs::path args_file = tmp_ / "game-args.txt";
  auto r = launch({{"version", std::string("Release ") + kVersion}, {"accountId", "0f1e2d3c4b5a69788796a5b4c3d2e1f0"},
                   {"jvmArgs", "-Dostrel.fixture.args=" + args_file.string()}});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.answer()["message"].get<std::string>().find("лицензия, Alex"), std::string::npos);
  // The game got the renewed token through its arguments, and nothing else did.
  EXPECT_NE(slurp(args_file).find("mc-access-token"), std::string::npos);
  // Covers both new tokens from the renewal and the expired one it replaced. No instanceId was
  // given, so the log lies under the instance "default".
  for (const char* secret : {"mc-access-token", "ms-refresh-token", "old-mc-token"}) {
    EXPECT_EQ(r.out.find(secret), std::string::npos) << secret;
    EXPECT_EQ(r.err.find(secret), std::string::npos) << secret;
    EXPECT_EQ(slurp(game() / "instances/default/ostrel-launch.log").find(secret), std::string::npos) << secret;
  }
}

TEST_F(LaunchRoad, AFabricLabelInstallsTheLoaderProfile) {
  auto loader_lib = srv_.serve("/fabric-maven/net/fabricmc/fabric-loader/0.16.9/fabric-loader-0.16.9.jar",
                               bytes_of(400, 9));
  // Offers a stable 0.16.9 and an unstable 0.17.0 with the higher build number; the expected id
  // below is the stable one.
  srv_.serve_json(std::string("/v2/versions/loader/") + kVersion,
                  {{{"loader", {{"separator", "."}, {"build", 9}, {"maven", "net.fabricmc:fabric-loader:0.16.9"},
                                {"version", "0.16.9"}, {"stable", true}}}},
                   {{"loader", {{"separator", "."}, {"build", 10}, {"maven", "net.fabricmc:fabric-loader:0.17.0"},
                                {"version", "0.17.0"}, {"stable", false}}}}});
  const std::string id = std::string("fabric-loader-0.16.9-") + kVersion;
  // The library gives only a repository root, so its address comes from the Maven name:
  // net.fabricmc:fabric-loader:0.16.9 leads to the path served above. The main class stays the
  // game's own, which lets the fixture run, and the spaces in the JVM argument belong to it.
  srv_.serve_json(std::string("/v2/versions/loader/") + kVersion + "/0.16.9/profile/json",
                  {{"id", id},
                   {"inheritsFrom", kVersion},
                   {"type", "release"},
                   {"mainClass", "net.minecraft.client.main.Main"},
                   {"arguments", {{"game", Json::array()}, {"jvm", {"-DFabricMcEmu= net.minecraft.client.main.Main "}}}},
                   {"libraries",
                    {{{"name", "net.fabricmc:fabric-loader:0.16.9"},
                      {"url", srv_.url("/fabric-maven/")},
                      {"sha1", loader_lib.sha1},
                      {"size", loader_lib.size}}}}});
  auto r = launch({{"version", std::string("Fabric ") + kVersion}});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.answer()["versionId"], id);
  EXPECT_TRUE(fs::exists(game() / "libraries/net/fabricmc/fabric-loader/0.16.9/fabric-loader-0.16.9.jar"));
  auto st = stages(r.events());
  EXPECT_NE(std::find(st.begin(), st.end(), "fabric"), st.end());
  Json exit;
  game_lines(r.events(), &exit);
  EXPECT_EQ(exit["code"], 0);
}

#ifdef OSTREL_FAKE_FORGE_INSTALLER
TEST_F(LaunchRoad, AForgeLabelRunsTheCheckedInstaller) {
  const std::string jar = slurp(OSTREL_FAKE_FORGE_INSTALLER);
  const std::string path = "/net/minecraftforge/forge/1.20.1-47.2.0/forge-1.20.1-47.2.0-installer.jar";
  srv_.serve(path, jar);
  // The checksum is published beside the jar under the same name plus .sha1, and must be computed
  // from the same bytes.
  srv_.serve(path + ".sha1", sha1_hex(jar));
  // Recommended and latest name the same build, so the result does not depend on which is chosen.
  // Game and build are joined as 1.20.1-47.2.0 in the installer's path, while the installed
  // version is called 1.20.1-forge-47.2.0.
  srv_.serve_json("/net/minecraftforge/forge/promotions_slim.json",
                  {{"promos", {{"1.20.1-recommended", "47.2.0"}, {"1.20.1-latest", "47.2.0"}}}});
  auto r = launch({{"version", "Forge 1.20.1"}});
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(r.answer()["versionId"], "1.20.1-forge-47.2.0");
  auto st = stages(r.events());
  EXPECT_NE(std::find(st.begin(), st.end(), "loader"), st.end());
  Json exit;
  game_lines(r.events(), &exit);
  EXPECT_EQ(exit["code"], 0);
}
#endif

}  // namespace
}  // namespace ostrel::test
