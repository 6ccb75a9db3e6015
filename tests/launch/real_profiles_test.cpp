// The command line the real program builds for the real version JSONs of the
// shared fixtures (1.20.1, 1.8.9 and the Fabric installer's profile), with
// every file the versions name already in place at its published size, so no
// request is made. The game is a `java` stand-in that records its arguments.
#include <gtest/gtest.h>

#include <zip.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "core/json.h"
#include "install_fixtures.h"
#include "support/run_ostrel.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace fs = std::filesystem;

namespace ostrel::test {
namespace {

const fs::path kReal = OSTREL_FIXTURES;
// Loader profiles in the shapes their installers write, made here.
const fs::path kShaped = OSTREL_LAUNCH_PROFILES;

// A ZIP of exactly `size` bytes: one stored entry whose length makes it up.
void write_zip_of_size(const fs::path& p, uint64_t size) {
  auto write = [&](size_t filler) {
    fs::create_directories(p.parent_path());
    int err = 0;
    zip_t* za = zip_open(p.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    ASSERT_NE(za, nullptr);
    static std::string data;
    data.assign(filler, 'n');
    zip_source_t* src = zip_source_buffer(za, data.data(), data.size(), 0);
    zip_int64_t i = zip_file_add(za, "libstandin.so", src, ZIP_FL_ENC_UTF_8);
    zip_set_file_compression(za, static_cast<zip_uint64_t>(i), ZIP_CM_STORE, 0);
    zip_file_set_mtime(za, static_cast<zip_uint64_t>(i), 0, 0);
    ASSERT_EQ(zip_close(za), 0);
  };
  write(0);
  const uint64_t overhead = fs::file_size(p);
  ASSERT_GE(size, overhead);
  write(static_cast<size_t>(size - overhead));
  ASSERT_EQ(fs::file_size(p), size);
}

void write_sized(const fs::path& p, uint64_t size) {
  fs::create_directories(p.parent_path());
  std::ofstream f(p, std::ios::binary);
  f << std::string(static_cast<size_t>(size), 'x');
}

// "group:artifact:version" → its path under `libraries`.
std::string maven_file(const std::string& name) {
  std::vector<std::string> parts;
  for (size_t a = 0, b; a <= name.size(); a = b + 1) {
    b = std::min(name.find(':', a), name.size());
    parts.push_back(name.substr(a, b - a));
  }
  std::string group = parts[0];
  std::replace(group.begin(), group.end(), '.', '/');
  return group + "/" + parts[1] + "/" + parts[2] + "/" + parts[1] + "-" + parts[2] + ".jar";
}

// The library rules as the published format writes them, for this Linux machine.
bool allowed_here(const Json& lib) {
  if (!lib.contains("rules")) return true;
  bool allowed = false;
  for (const auto& r : lib["rules"]) {
    bool applies = !r.contains("os") || r["os"].value("name", "") == "linux";
    if (applies) allowed = r["action"] == "allow";
  }
  return allowed;
}

class RealProfiles : public ::testing::Test {
 protected:
  HttpsServer server;  // no routes: every request would be a fault
  TempDir tmp;
  fs::path game() const { return tmp / ".minecraft"; }
  fs::path args_file() const { return tmp / "java-args.txt"; }

  // The version JSON and every file it names, at its published size; the class
  // path entries this machine gets are collected in `class_path`.
  void stock(const std::string& id, const fs::path& file) {
    const std::string text = read_file(file.is_absolute() ? file : kReal / file);
    write_file(game() / "versions" / id / (id + ".json"), text);
    const Json version = Json::parse(text);
    for (const auto& lib : version.value("libraries", Json::array())) {
      if (!allowed_here(lib)) continue;
      if (const Json* natives = json_at(lib, "/natives/linux")) {
        const Json& c = lib["downloads"]["classifiers"][natives->get<std::string>()];
        write_zip_of_size(game() / "libraries" / c["path"].get<std::string>(), c["size"].get<uint64_t>());
        if (!json_at(lib, "/downloads/artifact")) continue;  // the natives alone
      }
      if (const Json* a = json_at(lib, "/downloads/artifact")) {
        fs::path p = game() / "libraries" / (*a)["path"].get<std::string>();
        write_sized(p, (*a)["size"].get<uint64_t>());
        class_path.insert(p.string());
      } else {
        fs::path p = game() / "libraries" / maven_file(lib["name"].get<std::string>());
        write_sized(p, 100);
        class_path.insert(p.string());
      }
    }
    if (const Json* client = json_at(version, "/downloads/client/size")) {
      fs::path jar = game() / "versions" / id / (id + ".jar");
      write_sized(jar, client->get<uint64_t>());
    }
    if (const Json* index = json_at(version, "/assetIndex")) {
      std::string body = R"({"objects":{}})";
      body.resize((*index)["size"].get<size_t>(), ' ');
      write_file(game() / "assets/indexes" / ((*index)["id"].get<std::string>() + ".json"), body);
    }
    if (const Json* log = json_at(version, "/logging/client/file"))
      write_sized(log_config((*log)["id"].get<std::string>()), (*log)["size"].get<uint64_t>());
  }
  fs::path log_config(const std::string& id) const { return game() / "assets/log_configs" / id; }

  // A Java of the given banner that writes its arguments one a line.
  fs::path java(const std::string& banner) {
    fs::path p = tmp / ("java-" + banner) / "java";
    write_file(p, "#!/bin/sh\nif [ \"$1\" = -version ]; then echo 'openjdk version \"" + banner +
                      "\" 2024-01-16' >&2; exit 0; fi\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" +
                      args_file().string() + ".tmp' && mv '" + args_file().string() + ".tmp' '" + args_file().string() +
                      "'\n");
    fs::permissions(p, fs::perms::owner_all, fs::perm_options::add);
    return p;
  }

  ProcessResult launch(const std::string& version, const fs::path& java_program) {
    auto e = server.env({Service::MojangMeta, Service::MojangData, Service::MojangLauncher,
                         Service::MojangLauncherMeta, Service::Libraries, Service::Resources, Service::FabricMeta,
                         Service::FabricMaven});
    e["HOME"] = tmp.path().string();
    e["APPDATA"] = tmp.path().string();
    e["XDG_CONFIG_HOME"] = (tmp / "cfg").string();
    e["XDG_RUNTIME_DIR"] = (tmp / "run").string();
    e["DBUS_SESSION_BUS_ADDRESS"] = std::nullopt;
    e["JAVA_HOME"] = std::nullopt;
    Json args = {{"version", version}, {"username", "Steve"}, {"instanceId", "real"},
                 {"javaPath", java_program.string()}};
    return invoke("launch_minecraft", dump_compact(args), e, 120);
  }

  // The recorded arguments, once the stand-in has run.
  std::vector<std::string> recorded() {
    test::wait_until([&] { return fs::exists(args_file()); }, std::chrono::seconds(5));
    std::vector<std::string> out;
    std::istringstream in(read_file(args_file()));
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }

  static long count(const std::vector<std::string>& v, const std::string& s) { return std::count(v.begin(), v.end(), s); }
  static size_t index_of(const std::vector<std::string>& v, const std::string& s) {
    return static_cast<size_t>(std::find(v.begin(), v.end(), s) - v.begin());
  }
  // The class path after -cp as a set, and its last entry (the client jar).
  static std::pair<std::set<std::string>, std::string> class_path_of(const std::vector<std::string>& argv) {
    size_t cp = index_of(argv, "-cp");
    EXPECT_LT(cp + 1, argv.size());
    if (cp + 1 >= argv.size()) return {};
    std::set<std::string> entries;
    std::string last;
    std::istringstream in(argv[cp + 1]);
    for (std::string e; std::getline(in, e, ':');) {
      entries.insert(e);
      last = e;
    }
    return {entries, last};
  }

  std::set<std::string> class_path;
};

TEST_F(RealProfiles, ModernVersionGetsItsClassPathLogConfigAndOneJavaLine) {
  stock("1.20.1", "versions/1.20.1.json");
  auto r = launch("Release 1.20.1", java("17.0.8"));
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(server.request_count(), 0u);
  auto argv = recorded();
  ASSERT_FALSE(argv.empty());

  auto [entries, last] = class_path_of(argv);
  const std::string client = (game() / "versions/1.20.1/1.20.1.jar").string();
  EXPECT_EQ(last, client);
  entries.erase(client);
  EXPECT_EQ(entries, class_path);
  EXPECT_EQ(count(argv, "-cp"), 1);

  // The log configuration comes before the main class, naming a file that is there.
  const fs::path log = log_config("client-1.12.xml");
  const size_t main = index_of(argv, "net.minecraft.client.main.Main");
  const size_t logging = index_of(argv, "-Dlog4j.configurationFile=" + log.string());
  ASSERT_LT(main, argv.size());
  EXPECT_LT(logging, main);
  EXPECT_TRUE(fs::is_regular_file(log));
  EXPECT_EQ(argv[index_of(argv, "--version") + 1], "1.20.1");

  const std::string said = r.out + r.err;
  size_t lines = 0;
  for (size_t at = said.find("[ostrel] java: "); at != std::string::npos; at = said.find("[ostrel] java: ", at + 1))
    ++lines;
  EXPECT_EQ(lines, 1u) << said;
}

TEST_F(RealProfiles, LegacyVersionGetsTheNativesFolderAndClassPathDefaults) {
  stock("1.8.9", "versions/1.8.9.json");
  auto r = launch("Release 1.8.9", java("1.8.0_392"));
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(server.request_count(), 0u);
  auto argv = recorded();
  ASSERT_GE(argv.size(), 6u);

  EXPECT_EQ(argv[0], "-Xmx4G");
  EXPECT_EQ(argv[1], "-Xms512M");
  const fs::path natives = game() / "versions/1.8.9/natives";
  EXPECT_EQ(argv[2], "-Djava.library.path=" + natives.string());
  EXPECT_EQ(argv[3], "-cp");
  EXPECT_TRUE(fs::is_regular_file(natives / "libstandin.so"));
  auto [entries, last] = class_path_of(argv);
  EXPECT_EQ(last, (game() / "versions/1.8.9/1.8.9.jar").string());
  entries.erase(last);
  EXPECT_EQ(entries, class_path);
  EXPECT_EQ(argv[5], "-Dlog4j.configurationFile=" + log_config("client-1.7.xml").string());
  EXPECT_EQ(argv[6], "net.minecraft.client.main.Main");
  // Then the split legacy string.
  EXPECT_EQ(argv[7], "--username");
  EXPECT_EQ(argv[8], "Steve");
  EXPECT_EQ(argv[index_of(argv, "--assetIndex") + 1], "1.8");
}

TEST_F(RealProfiles, ChildProfilesOverALegacyParentKeepOneClassPath) {
  stock("1.8.9", "versions/1.8.9.json");
  // A loader that adds a JVM argument of its own, and an installer profile that
  // already carries the class path.
  struct Case {
    const char* id;
    Json jvm;
    std::vector<std::string> expected_before_main;  // after -Xmx/-Xms
  } cases[] = {
      {"legacy-loader", Json::array({"-Dloader.flag=1"}), {"-Dloader.flag=1", "-Djava.library.path=NATIVES", "-cp", "CP"}},
      {"legacy-forge", Json::array({"-Djava.library.path=${natives_directory}", "-cp", "${classpath}"}),
       {"-Djava.library.path=NATIVES", "-cp", "CP"}},
  };
  for (const auto& c : cases) {
    write_file(game() / "versions" / c.id / (std::string(c.id) + ".json"),
               dump_compact(Json{{"id", c.id},
                                 {"inheritsFrom", "1.8.9"},
                                 {"mainClass", "org.example.LegacyMain"},
                                 {"arguments", {{"jvm", c.jvm}}}}));
    fs::remove(args_file());
    auto r = launch(c.id, java("1.8.0_392"));
    ASSERT_EQ(r.exit_code, 0) << c.id << r.out << r.err;
    auto argv = recorded();
    const size_t main = index_of(argv, "org.example.LegacyMain");
    ASSERT_LT(main, argv.size()) << c.id;
    std::vector<std::string> jvm(argv.begin() + 2, argv.begin() + static_cast<std::ptrdiff_t>(main) - 1);
    const std::string natives = (game() / "versions" / c.id / "natives").string();
    for (auto& a : jvm) {
      if (a == "-Djava.library.path=" + natives) a = "-Djava.library.path=NATIVES";
      if (a.find("1.8.9.jar") != std::string::npos) a = "CP";
    }
    EXPECT_EQ(jvm, c.expected_before_main) << c.id;
    EXPECT_EQ(argv[main - 1], "-Dlog4j.configurationFile=" + log_config("client-1.7.xml").string()) << c.id;
    EXPECT_EQ(argv[main + 1], "--username") << c.id;
    EXPECT_FALSE(fs::exists(game() / "versions" / c.id / (std::string(c.id) + ".jar"))) << c.id;
  }
  EXPECT_EQ(server.request_count(), 0u);
}

TEST_F(RealProfiles, TheFabricInstallersEmptyJarLeavesTheGamesJarInUse) {
  stock("1.20.1", "versions/1.20.1.json");
  const std::string id = "fabric-loader-0.14.22-1.20.1";
  stock(id, "loaders/" + id + ".json");
  write_file(game() / "versions" / id / (id + ".jar"), "");
  auto r = launch(id, java("17.0.8"));
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_EQ(server.request_count(), 0u) << "no client download into the Fabric folder";
  EXPECT_EQ(fs::file_size(game() / "versions" / id / (id + ".jar")), 0u);
  auto argv = recorded();
  auto [entries, last] = class_path_of(argv);
  EXPECT_EQ(last, (game() / "versions/1.20.1/1.20.1.jar").string());
  entries.erase(last);
  EXPECT_EQ(entries, class_path);  // Fabric's libraries and the game's
  EXPECT_EQ(count(argv, "-cp"), 1);
  EXPECT_LT(index_of(argv, "-DFabricMcEmu= net.minecraft.client.main.Main "),
            index_of(argv, "net.fabricmc.loader.impl.launch.knot.KnotClient"));
  EXPECT_EQ(argv[index_of(argv, "--version") + 1], id);
}

// Forge 1.17+ and NeoForge start through a boot layer that drops from the class
// path the jar named after the launched version, and puts everything else into
// the boot layer: the game's jar must carry that name, or two modules export the
// game's packages and the start fails.
TEST_F(RealProfiles, BootLayerLoadersFindTheGamesJarUnderTheLaunchedVersionsName) {
  stock("1.20.1", "versions/1.20.1.json");
  const fs::path parent = game() / "versions/1.20.1/1.20.1.jar";
  struct Case {
    std::string id;
    bool installer_jar;        // the empty jar an installer leaves beside the profile
    bool own_log_configuration;  // `"logging": {}`: the loader's configuration, not the game's
  } cases[] = {
      {"1.20.1-forge-47.2.0", true, true},
      // The parent is the real modern profile at hand; the child has NeoForge's shape.
      {"neoforge-20.2.88", false, false},
  };
  for (const auto& c : cases) {
    stock(c.id, kShaped / (c.id + ".json"));
    const fs::path placed = game() / "versions" / c.id / (c.id + ".jar");
    if (c.installer_jar) write_file(placed, "");
    fs::remove(args_file());
    auto r = launch(c.id, java("17.0.8"));
    ASSERT_EQ(r.exit_code, 0) << c.id << r.out << r.err;
    EXPECT_EQ(server.request_count(), 0u) << c.id;
    auto argv = recorded();

    auto [entries, last] = class_path_of(argv);
    EXPECT_EQ(last, placed.string()) << c.id;
    EXPECT_EQ(entries.count(parent.string()), 0u) << c.id << ": the raw parent jar reaches the boot layer";
    EXPECT_EQ(read_file(placed), read_file(parent)) << c.id;
    EXPECT_TRUE(fs::equivalent(placed, parent)) << c.id << ": a hard link where the file system allows";

    auto ignore = std::find_if(argv.begin(), argv.end(), [](const std::string& a) { return a.starts_with("-DignoreList="); });
    ASSERT_NE(ignore, argv.end()) << c.id;
    EXPECT_TRUE(ignore->ends_with("," + placed.filename().string())) << *ignore;

    const bool game_log = std::any_of(argv.begin(), argv.end(), [](const std::string& a) {
      return a.starts_with("-Dlog4j.configurationFile=");
    });
    EXPECT_EQ(game_log, !c.own_log_configuration) << c.id;
    EXPECT_EQ(argv[index_of(argv, "--version") + 1], c.id);
  }

  // The parent's jar replaced (as a repair or an update puts a new file in place):
  // the next launch places the new one.
  const std::string renewed(static_cast<size_t>(fs::file_size(parent)), 'y');
  write_file(game() / "new.jar", renewed);
  fs::rename(game() / "new.jar", parent);
  const std::string id = cases[0].id;
  fs::remove(args_file());
  auto r = launch(id, java("17.0.8"));
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  const fs::path placed = game() / "versions" / id / (id + ".jar");
  EXPECT_EQ(read_file(placed), renewed);
  EXPECT_EQ(class_path_of(recorded()).second, placed.string());
  EXPECT_EQ(server.request_count(), 0u);
}

}  // namespace
}  // namespace ostrel::test
