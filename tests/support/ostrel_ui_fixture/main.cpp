// ostrel_ui_fixture GAME_DIR [--version NAME] [--game-jar JAR]
// Fills GAME_DIR with what the interface's screens list: two instances (one
// with a mod, a resource pack, a shader pack, a world and a screenshot), the
// saved servers and, beside the folder, a .mrpack to import; with --version an
// installed version whose client is the fixture game. Prints a JSON summary.
// Every name is Latin, so any Russian the interface shows comes from the program.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/digest.h"
#include "core/json.h"
#include "saves/nbt_fixture.h"
#include "servers/nbt_writer.h"
#include "support/temp_dir.h"
#include "support/zip_file.h"

namespace fs = std::filesystem;
using namespace ostrel;
using namespace ostrel::test;

namespace {

#ifndef OSTREL_FIXTURE_GAME_JAR
// The fallback when the build defines no jar path; --game-jar replaces it in either case.
#define OSTREL_FIXTURE_GAME_JAR ""
#endif

// A 1×1 PNG (a green pixel).
const unsigned char kPng[] = {
    0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
    0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00, 0x00, 0x90, 0x77, 0x53, 0xDE, 0x00, 0x00, 0x00,
    0x0C, 0x49, 0x44, 0x41, 0x54, 0x08, 0xD7, 0x63, 0x30, 0x72, 0x70, 0x00, 0x00, 0x01, 0x13, 0x00, 0x9B, 0xE2,
    0x4F, 0x0D, 0x49, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};

// The length is given because the image contains zero bytes, at which a conversion from a C string
// would stop.
std::string png() { return std::string(reinterpret_cast<const char*>(kPng), sizeof kPng); }

// The id is only the folder's name; the name to display is in the metadata.
void instance(const fs::path& game, const std::string& id, const Json& meta) {
  write_file(game / "instances" / id / "instance.json", meta.dump(2));
}

// Minecraft keeps level.dat as gzipped NBT, and LastPlayed is in milliseconds since 1970.
std::string level_dat(const std::string& name, int64_t last_played) {
  namespace n = ostrel::test::nbt;
  return n::gzip(n::level({n::text("LevelName", name), n::int64("LastPlayed", last_played), n::int32("GameType", 0),
                           n::byte("hardcore", 0), n::sub("Version", {n::text("Name", "1.20.1")})}));
}

// Writes the client jar, the asset index and the version's JSON so that they agree: folder, jar,
// JSON file and "id" all carry the same name, and each hash and size is taken from the very bytes
// written. Change one of them and the others must follow. Returns the name for the summary.
Json installed_version(const fs::path& game, const std::string& name, const fs::path& jar) {
  const fs::path dir = game / "versions" / name;
  fs::create_directories(dir);
  // Overwriting lets the program run again on the same folder, perhaps with another jar.
  fs::copy_file(jar, dir / (name + ".jar"), fs::copy_options::overwrite_existing);
  // Read back from the copy, so the hash and size below describe the file that is really in place.
  const std::string client = read_file(dir / (name + ".jar"));
  // An index without objects, so the version has no assets to fetch. The same string is written,
  // hashed and measured; reformatting it in one place only would break the check.
  const std::string index = R"({"objects":{}})";
  write_file(game / "assets" / "indexes" / "fixture.json", index);
  Json v = {{"id", name},
            {"type", "release"},
            {"mainClass", "net.minecraft.client.main.Main"},
            // The fixture game runs on the machine's JDK; without this the launch would want Java 8.
            {"javaVersion", {{"component", "java-runtime-gamma"}, {"majorVersion", 17}}},
            {"assets", "fixture"},
            {"assetIndex",
             {{"id", "fixture"}, {"sha1", sha1_hex(index)}, {"size", index.size()},
              {"url", "https://piston-meta.mojang.com/v1/packages/" + sha1_hex(index) + "/fixture.json"}}},
            // Mojang's own addresses: the back end sends them to the test services.
            {"downloads",
             {{"client", {{"sha1", sha1_hex(client)}, {"size", client.size()},
                          {"url", "https://piston-data.mojang.com/v1/objects/" + sha1_hex(client) + "/client.jar"}}}}},
            {"libraries", Json::array()},
            {"arguments",
             {{"game", {"--username", "${auth_player_name}", "--version", "${version_name}", "--gameDir",
                        "${game_directory}", "--assetsDir", "${assets_root}", "--assetIndex", "${assets_index_name}",
                        "--uuid", "${auth_uuid}", "--accessToken", "${auth_access_token}"}},
              {"jvm", {"-cp", "${classpath}"}}}}};
  write_file(dir / (name + ".json"), v.dump(2));
  return name;
}

// Exit code 2 means a wrong command line; failures while filling the folder give 1.
int usage() {
  std::fprintf(stderr, "usage: ostrel_ui_fixture GAME_DIR [--version NAME] [--game-jar JAR]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  // Made absolute because the pack is placed in the parent folder, and a relative "game" has an
  // empty parent. The paths in the summary then also hold for a caller with another working
  // directory.
  const fs::path game = fs::absolute(argv[1]);
  std::string version;
  fs::path jar = OSTREL_FIXTURE_GAME_JAR;
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    // An option takes the next argument as its value and skips it. As the last argument it has
    // none, fails the range test and ends in the usage message.
    if (a == "--version" && i + 1 < argc) version = argv[++i];
    else if (a == "--game-jar" && i + 1 < argc) jar = argv[++i];
    else return usage();
  }
  try {
    fs::create_directories(game);
    // A day in milliseconds: 24 * 3600 * 1000.
    const int64_t day = 86400000;
    const int64_t played = 1781000000000;  // mid 2026
    // Times are fixed, not taken from the clock, so each run gives the same data. Alpha was
    // created 30 days before it was last played; Beta has no lastPlayed or playTime, which covers
    // an instance without them.
    instance(game, "alpha", {{"name", "Alpha"}, {"version", "Fabric 1.20.1"}, {"created", played - 30 * day},
                             {"lastPlayed", played}, {"playTime", 7260}});
    instance(game, "beta", {{"name", "Beta"}, {"version", "Release 1.20.1"}, {"created", played - 10 * day}});
    const fs::path alpha = game / "instances" / "alpha";
    write_zip(alpha / "mods" / "fixture-mod-1.0.jar",
              {{"fabric.mod.json", R"({"schemaVersion":1,"id":"fixturemod","version":"1.0","name":"Fixture Mod"})"}});
    // The second mod differs in two ways: its file name ends in ".disabled", and its metadata has
    // neither a name nor a version.
    write_zip(alpha / "mods" / "old-mod-0.9.jar.disabled", {{"fabric.mod.json", R"({"schemaVersion":1,"id":"oldmod"})"}});
    write_zip(alpha / "resourcepacks" / "Fixture Pack.zip",
              {{"pack.mcmeta", R"({"pack":{"pack_format":15,"description":"Fixture"}})"}});
    write_zip(alpha / "shaderpacks" / "Fixture Shaders.zip", {{"shaders/", ""}, {"shaders/final.fsh", "void main(){}"}});
    write_file(alpha / "saves" / "Fixture World" / "level.dat", level_dat("Fixture World", played - day));
    write_file(alpha / "saves" / "Fixture World" / "icon.png", png());
    write_file(alpha / "screenshots" / "2026-06-01_12.00.00.png", png());
    // This world lies in the game folder's own saves and not in an instance, so the two worlds of
    // the summary come from different places.
    write_file(game / "saves" / "Shared World" / "level.dat", level_dat("Shared World", played - 3 * day));
    // The first address is this machine. The second is under .invalid, a reserved domain that
    // never resolves, so it gives a server that can't be reached.
    write_file(game / "servers.dat", servers_dat({{"127.0.0.1:25565", "Fixture Server", std::nullopt},
                                                  {"play.example.invalid", "Second Server", std::nullopt}}));

    const fs::path mrpack = game.parent_path() / "fixture-pack.mrpack";
    // The pack lists no files to download; its one piece of content travels inside the archive
    // under overrides/.
    Json index = {{"formatVersion", 1},
                  {"game", "minecraft"},
                  {"versionId", "1.0.0"},
                  {"name", "Fixture Pack"},
                  {"files", Json::array()},
                  {"dependencies", {{"minecraft", "1.20.1"}}}};
    write_zip(mrpack, {{"modrinth.index.json", index.dump()}, {"overrides/config/fixture.txt", "fixture"}});

    // The summary is the only thing written to stdout, and messages go to stderr, so a caller can
    // parse stdout as JSON. "version" stays null unless one is installed below.
    Json out = {{"gameDir", game.string()},
                {"instances", {"alpha", "beta"}},
                {"worlds", {"Fixture World", "Shared World"}},
                {"mrpack", mrpack.string()},
                {"version", nullptr}};
    if (!version.empty()) {
      // Checked only when a version was asked for, after the rest has been written, so this exit
      // leaves a filled folder but prints no summary.
      if (jar.empty() || !fs::exists(jar)) {
        std::fprintf(stderr, "ostrel_ui_fixture: the fixture game jar is missing (%s)\n", jar.string().c_str());
        return 1;
      }
      out["version"] = installed_version(game, version, jar);
    }
    std::printf("%s\n", out.dump().c_str());
    return 0;
  } catch (const std::exception& e) {
    // An exception from any step above ends here: the reason on stderr, no summary and exit code
    // 1.
    std::fprintf(stderr, "ostrel_ui_fixture: %s\n", e.what());
    return 1;
  }
}
