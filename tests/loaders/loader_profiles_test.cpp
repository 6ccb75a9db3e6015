// The newest Forge and NeoForge profiles, in the shapes their build scripts
// write (tests/fixtures/profiles/SOURCES.md), over a real Mojang parent: the
// class path, module path and arguments the launcher builds from them are what
// those loaders start from.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "game/launch_args.h"
#include "game/libraries.h"
#include "game/version_profile.h"
#include "platform/target.h"
#include "support/temp_dir.h"

namespace ostrel::game {
namespace {

namespace fs = std::filesystem;

const fs::path kProfiles = OSTREL_LOADER_PROFILES;
const fs::path kReal = OSTREL_FIXTURES;

size_t index_of(const std::vector<std::string>& v, const std::string& s) {
  return static_cast<size_t>(std::find(v.begin(), v.end(), s) - v.begin());
}

// The value after `flag`, or "" when the flag is absent.
std::string after(const std::vector<std::string>& v, const std::string& flag) {
  size_t i = index_of(v, flag);
  return i + 1 < v.size() ? v[i + 1] : "";
}

struct Case {
  std::string id;
  std::string parent;
  std::string main_class;
  std::string game_jar_library;                // under libraries/: the jar the installer made, url ""
  std::vector<std::string> jvm_in_order;       // as they must stand, "{libraries}" for the folder
  std::vector<std::string> game_in_order;
};

TEST(NewestLoaderProfiles, StartAsTheirLoadersExpect) {
  const std::vector<Case> cases = {
      {"1.21.1-forge-52.1.0", "1.21.1", "net.minecraftforge.bootstrap.ForgeBootstrap",
       "net/minecraftforge/forge/1.21.1-52.1.0/forge-1.21.1-52.1.0-client.jar",
       {"-Djava.net.preferIPv6Addresses=system"},
       {"--launchTarget", "forge_client"}},
      {"neoforge-21.11.42", "1.21.11", "net.neoforged.fml.startup.Client",
       "net/neoforged/minecraft-client-patched/21.11.42/minecraft-client-patched-21.11.42.jar",
       {"-Djava.net.preferIPv6Addresses=system", "-DlibraryDirectory={libraries}", "--add-opens",
        "java.base/java.lang.invoke=ALL-UNNAMED", "--add-exports", "jdk.naming.dns/com.sun.jndi.dns=java.naming"},
       {"--fml.neoForgeVersion", "21.11.42", "--fml.mcVersion", "1.21.11", "--fml.neoFormVersion", "20251209.172050"}},
  };
  const platform::Target& target = platform::current_target();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    test::TempDir tmp;
    const fs::path g = tmp / ".minecraft";
    const fs::path libs = g / "libraries";
    // A real modern Mojang profile stands in for the parent, under the parent's id.
    test::write_file(version_json_path(g, c.parent), test::read_file(kReal / "versions/1.20.1.json"));
    test::write_file(version_json_path(g, c.id), test::read_file(kProfiles / (c.id + ".json")));
    const fs::path game_jar = version_jar_path(g, c.parent);
    test::write_file(game_jar, "stand-in client jar");

    auto profile = resolve_profile(g, c.id);
    ASSERT_TRUE(profile.ok()) << profile.error();
    EXPECT_EQ(profile->main_class, c.main_class);
    EXPECT_EQ(profile->jar, c.parent);
    EXPECT_FALSE(profile->placed_jar) << "no boot layer drops a jar by the version's name";

    // Before the installer ran, its jar is missing and is never fetched from its empty address.
    auto before = select_libraries(*profile, g, target);
    ASSERT_TRUE(before.ok()) << before.error();
    EXPECT_EQ(before->missing, 1u);
    const fs::path made = libs / c.game_jar_library;
    for (const auto& job : before->jobs) EXPECT_NE(job.destination, made);
    for (const auto& p : before->class_path) test::write_file(p, "stand-in jar");

    auto sel = select_libraries(*profile, g, target);
    ASSERT_TRUE(sel.ok()) << sel.error();
    EXPECT_EQ(sel->missing, 0u);
    const std::string cp = join_class_path(sel->class_path, class_path_jar(g, *profile), target);

    LaunchRequest request;
    request.username = "Steve";
    ArgumentInputs in;
    in.profile = &*profile;
    in.request = &request;
    in.identity = {"Steve", "5627dd98e6be3c21b8a8e92344183641"};
    in.game_dir = g;
    in.instance_dir = g / "instances/forged";
    in.game_assets = g / "assets";
    in.natives_dir = g / "versions" / c.id / "natives";
    in.class_path = cp;
    in.target = &target;
    const std::vector<std::string> argv = build_launch_arguments(in);

    for (const auto& a : argv) EXPECT_EQ(a.find("${"), std::string::npos) << a;
    // Nothing on a module path: these loaders build their own layer from the class path.
    for (const char* refused : {"-p", "--module-path", "--upgrade-module-path", "--add-modules"})
      EXPECT_EQ(index_of(argv, refused), argv.size()) << refused;
    for (const auto& a : argv) {
      EXPECT_FALSE(a.starts_with("--module-path=") || a.starts_with("-DignoreList=") ||
                   a.starts_with("-DlegacyClassPath"))
          << a;
    }

    const size_t main = index_of(argv, c.main_class);
    ASSERT_LT(main, argv.size());
    EXPECT_EQ(std::count(argv.begin(), argv.end(), c.main_class), 1);
    const std::vector<std::string> jvm(argv.begin(), argv.begin() + static_cast<std::ptrdiff_t>(main));
    const std::vector<std::string> game(argv.begin() + static_cast<std::ptrdiff_t>(main) + 1, argv.end());

    // The loader's own JVM arguments after the game's, in their order, expanded.
    std::vector<std::string> want = c.jvm_in_order;
    for (auto& w : want)
      if (auto at = w.find("{libraries}"); at != std::string::npos) w.replace(at, 11, libs.string());
    auto from = std::search(jvm.begin(), jvm.end(), want.begin(), want.end());
    EXPECT_NE(from, jvm.end()) << "the loader's JVM arguments in order";
    EXPECT_LT(index_of(jvm, "-cp"), static_cast<size_t>(from - jvm.begin())) << "the game's arguments first";
    EXPECT_NE(std::search(game.begin(), game.end(), c.game_in_order.begin(), c.game_in_order.end()), game.end());
    EXPECT_EQ(after(game, "--version"), c.id);
    EXPECT_EQ(after(game, "--gameDir"), in.instance_dir.string());

    // One class path, read by java.class.path: every library once, the jar the
    // installer made, and the game's own jar where the game's profile puts it.
    EXPECT_EQ(std::count(jvm.begin(), jvm.end(), "-cp"), 1);
    ASSERT_EQ(after(jvm, "-cp"), cp);
    std::vector<std::string> entries;
    std::istringstream split(cp);
    for (std::string e; std::getline(split, e, target.classpath_separator[0]);) entries.push_back(e);
    const std::set<std::string> unique(entries.begin(), entries.end());
    EXPECT_EQ(unique.size(), entries.size()) << "an entry twice";
    EXPECT_EQ(entries.back(), game_jar.string());
    EXPECT_EQ(unique.count(made.string()), 1u);
    for (const auto& e : entries) EXPECT_TRUE(fs::is_regular_file(e)) << e;
    // The loader's libraries come before the game's, and both are there.
    const size_t loader_at = index_of(entries, made.string());
    const auto game_lib = std::find_if(entries.begin(), entries.end(),
                                       [](const std::string& e) { return e.find("/com/mojang/") != std::string::npos; });
    ASSERT_NE(game_lib, entries.end());
    EXPECT_LT(loader_at, static_cast<size_t>(game_lib - entries.begin()));
  }
}

}  // namespace
}  // namespace ostrel::game
