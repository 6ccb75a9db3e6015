/*
 * Checks how launch settings become the argument list the game is started with. Small tests cover
 * the pieces: placeholder expansion, server addresses, memory limits and entries filtered by
 * rules. The golden tests copy a version JSON into a temporary game folder, resolve it to a
 * profile, join that with a request and compare the whole list, order included.
 */
#include <gtest/gtest.h>

#include "core/offline_identity.h"
#include "game/launch_args.h"
#include "support/temp_dir.h"

namespace ostrel::game {
namespace {
namespace fs = std::filesystem;

// Text is scanned once from left to right, so the ${b} that replaces ${a} is not looked at again.
// An unknown or unclosed placeholder stays as written, but a known one inside it is still
// replaced: "${unknown ${name}}" gives "${unknown x}".
TEST(LaunchArgsExpand, OnePassNeverExpandsInsertedValues) {
  PlaceholderTable t;
  set_placeholder(t, "a", "${b}");
  set_placeholder(t, "b", "B");
  set_placeholder(t, "name", "x");
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"--x=${a}", "--x=${b}"},
      {"${b}${b}-${b}", "BB-B"},
      {"${resolution_width}", "${resolution_width}"},
      {"${unknown ${name}}", "${unknown x}"},
      {"$${name}}", "$x}"},
      {"${name", "${name"},
      {"plain", "plain"},
  };
  for (const auto& c : cases) EXPECT_EQ(expand_arguments(c.in, t), c.out) << c.in;
}

// The port is split off when it reads as a number that fits 16 bits; otherwise the whole text
// stays the host and the port is 25565. The port is kept as text, so "+25" keeps its sign. A bare
// "::1" is one address, and brackets are dropped unless a bad port follows them.
TEST(LaunchArgsServer, HostAndPort) {
  struct Case {
    const char* in;
    const char* host;
    const char* port;
  } cases[] = {
      {"myserver:25570", "myserver", "25570"},
      {"myserver", "myserver", "25565"},
      {"myserver:", "myserver:", "25565"},
      {"myserver:abc", "myserver:abc", "25565"},
      {"myserver:+25", "myserver", "+25"},
      {"myserver:+", "myserver:+", "25565"},
      {"myserver:-1", "myserver:-1", "25565"},
      {"myserver:65536", "myserver:65536", "25565"},
      {"::1", "::1", "25565"},
      {"[::1]:25566", "::1", "25566"},
      {"[2001:db8::2]", "2001:db8::2", "25565"},
      {"[::1]:x", "[::1]:x", "25565"},
  };
  for (const auto& c : cases) {
    auto t = parse_server_address(c.in);
    EXPECT_EQ(t.host, c.host) << c.in;
    EXPECT_EQ(t.port, c.port) << c.in;
  }
}

TEST(LaunchArgsMemory, Clamped) {
  EXPECT_EQ(memory_gb(0), 1u);
  EXPECT_EQ(memory_gb(6), 6u);
  EXPECT_EQ(memory_gb(64), 64u);
  EXPECT_EQ(memory_gb(128), 64u);
}

struct Golden {
  test::TempDir dir;
  // Built from dir, so it must stay declared after it.
  fs::path game = dir / "mc";
  VersionProfile load(const std::string& id) {
    fs::create_directories(game / "versions" / id);
    // Without an overwrite option copy_file throws when the target exists, so one Golden can load
    // an id once.
    fs::copy_file(fs::path(OSTREL_FIXTURES) / "versions" / (id + ".json"), game / "versions" / id / (id + ".json"));
    auto p = resolve_profile(game, id);
    EXPECT_TRUE(p.ok()) << (p.ok() ? "" : p.error());
    return *p;
  }
  ArgumentInputs inputs(const VersionProfile& p, const LaunchRequest& q) {
    ArgumentInputs in;
    // The inputs keep addresses, not copies: the profile, the request and this Golden must outlive
    // them.
    in.profile = &p;
    in.request = &q;
    // The UUID is made from the cleaned name, so "Steve!!" and "Steve" are the same offline
    // player.
    in.identity = {sanitize_offline_name(q.username), offline_uuid(sanitize_offline_name(q.username)), "0", false};
    in.game_dir = game;
    in.instance_dir = game / "instances" / "inst";
    in.game_assets = game / "assets";
    in.natives_dir = game / "versions" / p.id / "natives";
    in.class_path = "/l/a.jar:/l/b.jar:" + (game / "versions" / p.id / (p.id + ".jar")).string();
    in.target = &target;
    return in;
  }
  platform::Target target = platform::linux_x64_target();
};

TEST(LaunchArgsGolden, Modern1201Offline) {
  Golden g;
  VersionProfile p = g.load("1.20.1");
  LaunchRequest q;
  q.username = "Steve!!";
  q.ram_gb = 6;
  // The placeholder in the player's own JVM argument must come out untouched, unlike those from
  // the version JSON.
  q.jvm_args = {"-Dfoo=${classpath}", "-XX:+UseG1GC"};
  // Trimmed, then passed as one host:port value after --quickPlayMultiplayer; 1.8.9 below gets
  // separate --server and --port instead.
  q.server = "  play.example.org:25570 ";
  auto args = build_launch_arguments(g.inputs(p, q));
  std::string G = g.game.string(), N = G + "/versions/1.20.1/natives";
  std::string uuid = offline_uuid("Steve");
  std::vector<std::string> want = {
      "-Xmx6G", "-Xms512M", "-Dfoo=${classpath}", "-XX:+UseG1GC",
      "-Djava.library.path=" + N, "-Djna.tmpdir=" + N, "-Dorg.lwjgl.system.SharedLibraryExtractPath=" + N,
      "-Dio.netty.native.workdir=" + N, "-Dminecraft.launcher.brand=DeduriViruroze",
      "-Dminecraft.launcher.version=0.2.0", "-cp", "/l/a.jar:/l/b.jar:" + G + "/versions/1.20.1/1.20.1.jar",
      "net.minecraft.client.main.Main",
      "--username", "Steve", "--version", "1.20.1", "--gameDir", G + "/instances/inst", "--assetsDir", G + "/assets",
      "--assetIndex", "5", "--uuid", uuid, "--accessToken", "0", "--clientId", "DeduriViruroze", "--xuid", "0",
      "--userType", "legacy", "--versionType", "release",
      "--quickPlayMultiplayer", "play.example.org:25570"};
  EXPECT_EQ(args, want);
}

TEST(LaunchArgsGolden, Legacy189AccountWithServer) {
  Golden g;
  VersionProfile p = g.load("1.8.9");
  LaunchRequest q;
  // Zero is raised to the 1 GB minimum, hence -Xmx1G.
  q.ram_gb = 0;
  q.server = "[::1]:25566";
  ArgumentInputs in = g.inputs(p, q);
  // Replaces the offline identity; the last field turns the user type from legacy to msa.
  in.identity = {"Notch", "063369d4c98bb926ac9626115ecc4fad", "secret.token.value", true};
  auto args = build_launch_arguments(in);
  std::string G = g.game.string();
  std::vector<std::string> want = {
      "-Xmx1G", "-Xms512M", "-Djava.library.path=" + G + "/versions/1.8.9/natives", "-cp",
      "/l/a.jar:/l/b.jar:" + G + "/versions/1.8.9/1.8.9.jar", "net.minecraft.client.main.Main",
      "--username", "Notch", "--version", "1.8.9", "--gameDir", G + "/instances/inst", "--assetsDir", G + "/assets",
      "--assetIndex", "1.8", "--uuid", "063369d4c98bb926ac9626115ecc4fad", "--accessToken", "secret.token.value",
      "--userProperties", "{}", "--userType", "msa",
      "--server", "::1", "--port", "25566"};
  EXPECT_EQ(args, want);
  auto table = placeholder_table(in);
  // The argument list above has no auth_session, so its token:<token>:<uuid> form is checked in
  // the table.
  EXPECT_EQ(table.at("auth_session"), "token:secret.token.value:063369d4c98bb926ac9626115ecc4fad");

  std::string line = masked_command_line("/usr/bin/java", args, in.identity.access_token);
  EXPECT_EQ(line.find("secret.token.value"), std::string::npos);
  EXPECT_NE(line.find("--accessToken ********"), std::string::npos);
}

TEST(LaunchArgsCollect, RulesAndValueShapes) {
  PlaceholderTable t;
  set_placeholder(t, "x", "X");
  auto target = platform::linux_x64_target();
  // In order: a plain string is expanded; a passing Linux rule adds its strings but not the 3; the
  // Windows rule and the demo feature fail; a numeric value and a bare number add nothing.
  std::vector<Json> entries = {
      "${x}",
      Json::parse(R"({"rules":[{"action":"allow","os":{"name":"linux"}}],"value":["a","${x}",3]})"),
      Json::parse(R"({"rules":[{"action":"allow","os":{"name":"windows"}}],"value":"win"})"),
      Json::parse(R"({"rules":[{"action":"allow","features":{"is_demo_user":true}}],"value":"--demo"})"),
      Json::parse(R"({"value":7})"),
      Json(5),
  };
  std::vector<std::string> out;
  collect_arguments(entries, t, target, out);
  EXPECT_EQ(out, (std::vector<std::string>{"X", "a", "X"}));
}

TEST(LaunchArgsServer, BlankAddsNothing) {
  Golden g;
  VersionProfile p = g.load("1.8.9");
  LaunchRequest q;
  q.server = "   ";
  auto args = build_launch_arguments(g.inputs(p, q));
  // The user type's value stays last, so no server argument follows it.
  EXPECT_EQ(args.back(), "legacy");
}

}  // namespace
}  // namespace ostrel::game
