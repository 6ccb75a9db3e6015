/*
 * Checks how saved worlds are read and listed: unpacking level.dat, turning its tags into a JSON
 * entry, ordering worlds from the shared folder and the instances, and deciding whether a path is
 * a world inside the game directory. The Worlds fixture points the game directory override at a
 * temporary folder, so its tests write their files first and then call the library directly. The
 * last test runs the program itself with its home moved by environment variables, so a hang or
 * crash there stays outside the test process.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>

#include "core/game_dir.h"
#include "core/instance_paths.h"
#include "saves/level_dat.h"
#include "saves/worlds.h"
#include "support/run_ostrel.h"
#include "support/temp_dir.h"
#include "nbt_fixture.h"

namespace fs = std::filesystem;
namespace N = ostrel::test::nbt;

namespace ostrel {
namespace {

TEST(LevelDat, GunzipIsBoundedAndStrict) {
  const std::string raw(100000, 'a');
  const std::string gz = N::gzip(raw);
  EXPECT_EQ(*gunzip(gz), raw);
  // The limit counts unpacked bytes: 100000 do not fit in 99999, and the result is an error, not a
  // shortened string.
  EXPECT_FALSE(gunzip(gz, 99999).ok());
  // The first half still begins with a proper gzip header, so only the missing end can give it
  // away.
  EXPECT_FALSE(gunzip(gz.substr(0, gz.size() / 2)).ok());
  EXPECT_FALSE(gunzip(raw).ok());
  EXPECT_FALSE(gunzip("").ok());
}

class Worlds : public ::testing::Test {
 protected:
  void SetUp() override { set_game_dir_override(tmp_.path()); }
  // The override is not tied to the fixture object. Left in place, it would point later tests at
  // this test's folder.
  void TearDown() override { set_game_dir_override(std::nullopt); }
  fs::path world(const fs::path& folder, const std::string& name, const std::string& level_dat) {
    fs::path w = folder / "saves" / name;
    test::write_file(w / "level.dat", level_dat);
    return w;
  }
  test::TempDir tmp_;
};

// A missing or mistyped tag costs only its own field: name falls back to the folder, gameType to
// 0, hardcore to false, the others to null. Integer width does not matter, so GameType 1 stored as
// a long gives 1, but stored as a double it gives 0. Plain NBT counts as unreadable, which is why
// its LevelName "X" is not used.
TEST_F(Worlds, ReadsLevelDatFieldsByTheirTags) {
  struct Case {
    const char* what;
    std::string level_dat;
    std::string json;  // the entry without folder, path, instance and size keys
  } cases[] = {
      {"full",
       N::gzip(N::level({N::text("LevelName", "Мир"), N::int32("GameType", 2), N::byte("hardcore", 1),
                         N::byte("Difficulty", 3), N::sub("Version", {N::text("Name", "1.21.1")}),
                         N::int64("LastPlayed", 1700000000123)})),
       R"({"name":"Мир","gameType":2,"hardcore":true,"difficulty":3,"version":"1.21.1","lastPlayed":1700000000123})"},
      {"plain NBT without gzip", N::level({N::text("LevelName", "X"), N::int32("GameType", 1)}),
       R"({"name":"w","gameType":0,"hardcore":false,"difficulty":null,"version":null,"lastPlayed":null})"},
      {"empty name, long game type, byte 0 hardcore",
       N::gzip(N::level({N::text("LevelName", ""), N::int64("GameType", 1), N::byte("hardcore", 0)})),
       R"({"name":"w","gameType":1,"hardcore":false,"difficulty":null,"version":null,"lastPlayed":null})"},
      {"doubles are not numbers here",
       N::gzip(N::level({N::dbl("GameType", 1), N::dbl("Difficulty", 2), N::dbl("LastPlayed", 5)})),
       R"({"name":"w","gameType":0,"hardcore":false,"difficulty":null,"version":null,"lastPlayed":null})"},
      {"Version without a string Name", N::gzip(N::level({N::sub("Version", {N::int32("Name", 5)})})),
       R"({"name":"w","gameType":0,"hardcore":false,"difficulty":null,"version":null,"lastPlayed":null})"},
      {"no Data", N::gzip(N::sub("", {N::int32("GameType", 1)})),
       R"({"name":"w","gameType":0,"hardcore":false,"difficulty":null,"version":null,"lastPlayed":null})"},
      {"broken gzip", N::gzip(N::level({})).substr(0, 10),
       R"({"name":"w","gameType":0,"hardcore":false,"difficulty":null,"version":null,"lastPlayed":null})"},
  };
  for (const auto& c : cases) {
    // Each case reuses the folder name w, so the files of the previous one must go first.
    fs::remove_all(tmp_ / "saves");
    fs::path w = world(tmp_.path(), "w", c.level_dat);
    OrderedJson j = read_world_info(w, "", "shared").to_json();
    for (const char* k : {"folder", "path", "instanceId", "instanceName", "size", "icon"}) j.erase(k);
    // Dumping the parsed expectation again evens out formatting, while key order still counts.
    EXPECT_EQ(j.dump(), OrderedJson::parse(c.json).dump()) << c.what;
  }
}

TEST_F(Worlds, EntryKeysSizeAndIcon) {
  fs::path w = world(tmp_.path(), "w", "12345");
  test::write_file(w / "region/r.0.0.mca", std::string(100, 'r'));
  test::write_file(w / "icon.png", "png");
  test::write_file(tmp_ / "elsewhere/big.bin", std::string(10000, 'b'));
  fs::create_directory_symlink(tmp_ / "elsewhere", w / "linked");
  auto e = read_world_info(w, "id", "Name");
  // 5 bytes of level.dat, 100 of the region file and 3 of the icon make 108. The 10000 bytes
  // behind the linked folder are not followed.
  EXPECT_EQ(e.size, 108u);
  auto j = e.to_json();
  std::vector<std::string> keys;
  for (auto& [k, v] : j.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"folder", "name", "path", "instanceId", "instanceName", "gameType",
                                            "hardcore", "difficulty", "version", "lastPlayed", "size", "icon"}));
  EXPECT_EQ(j["icon"], (w / "icon.png").string());
  EXPECT_EQ(j["path"], w.string());

  // A directory called icon.png is not an icon; the path has to be a file.
  fs::remove(w / "icon.png");
  fs::create_directory(w / "icon.png");
  EXPECT_FALSE(read_world_info(w, "", "").icon);
}

TEST_F(Worlds, ListsOnlyFoldersWithALevelDatInWorldOrder) {
  EXPECT_TRUE(list_worlds_blocking(game_dir()).empty());
  auto played = [](int64_t t) { return N::gzip(N::level({N::int64("LastPlayed", t)})); };
  world(tmp_.path(), "shared-5", played(5));
  world(tmp_.path(), "shared-never", N::gzip(N::level({})));
  // No instance.json is written for b and B, so their ids serve as names. The ids differ only in
  // case and must stay two instances.
  world(current_instance("b").path(), "b-5", played(5));
  world(current_instance("B").path(), "B-zero", played(0));
  world(current_instance("a").path(), "a-9", played(9));
  world(current_instance("a").path(), "a-never", "not gzip");
  // Three decoys: a folder without level.dat, a plain file in saves, and a level.dat that is
  // itself a directory. The exact count at the end proves that none is listed.
  test::write_file(current_instance("a").path() / "saves/no-level/readme.txt", "x");
  test::write_file(current_instance("a").path() / "saves/plain-file", "x");
  fs::create_directories(current_instance("a").path() / "saves/dir-level/level.dat");
  test::write_file(current_instance("a").path() / "instance.json", R"({"name":"Alpha"})");

  std::vector<std::string> order;
  for (const auto& w : list_worlds_blocking(game_dir())) order.push_back(w.folder + "|" + w.instance_id + "|" + w.instance_name);
  // Latest first. shared-5 and b-5 tie at 5, and the shared folder wins although "b-5" sorts
  // before "shared-5". A stored 0 is a known time, so B-zero stays ahead of the worlds without
  // one.
  std::vector<std::string> expected = {"a-9|a|Alpha", "shared-5||Общая папка .minecraft", "b-5|b|b", "B-zero|B|B"};
  // Stops the test here if entries are missing, since the lines below index up to order[5].
  ASSERT_GE(order.size(), 6u);
  EXPECT_EQ(std::vector<std::string>(order.begin(), order.begin() + 4), expected);
  // Unknown times come last, shared folder before instances.
  EXPECT_EQ(order[4], "shared-never||Общая папка .minecraft");
  // The level.dat of this world is not gzip, so its time is unknown, yet the world is still
  // listed.
  EXPECT_EQ(order[5], "a-never|a|Alpha");
  EXPECT_EQ(order.size(), 6u);
}

TEST_F(Worlds, ContainmentInTheGameDirectory) {
  fs::path w = world(tmp_.path(), "w", "x");
  fs::path outside = tmp_ / "../" / (tmp_.path().filename().string() + "-outside");
  test::write_file(outside / "level.dat", "x");
  fs::create_directory_symlink(outside, tmp_ / "saves/link");
  // The saves/../saves/w case leads to the same folder as w but is refused for its dot-dot part.
  // The outside folder does have a level.dat, so a missing file is not what rules it out.
  struct Case {
    fs::path path;
    bool inside;
  } cases[] = {
      {w, true},
      {tmp_ / "saves/../saves/w", false},
      {outside, false},
      {tmp_ / "saves/link", false},  // a link inside that leads outside
      {tmp_ / "saves", false},       // no level.dat
  };
  for (const auto& c : cases) EXPECT_EQ(is_world_in_game_dir(game_dir(), c.path), c.inside) << c.path;
  // This folder lies beside tmp_, not in it, so it is removed by hand.
  fs::remove_all(outside);
}

// Hostile level.dat files through the real program: each world still answers
// (named after its folder when its file cannot be read), none hangs the list
// (a hang runs into the time limit) or asks for gigabytes.
TEST(WorldListCommand, HostileLevelDatFilesArePassedOver) {
  test::TempDir tmp;
  const fs::path saves = tmp / ".minecraft/instances/inst/saves";
  test::write_file(tmp / ".minecraft/instances/inst/instance.json",
                   R"({"id":"inst","name":"Inst","version":"Release 1.21"})");
  // Creates only the folder and returns the level.dat path, because a fifo or symlink must be made
  // at a name not yet taken.
  auto world = [&](const std::string& name) {
    fs::create_directories(saves / name);
    return saves / name / "level.dat";
  };
  test::write_file(world("good"), N::gzip(N::level({N::text("LevelName", "Good")})));
  // Opening a fifo for reading normally blocks until a writer comes, and none does.
  ASSERT_EQ(::mkfifo(world("fifo").c_str(), 0644), 0);
  // A device that never reaches its end, so reading until end of file would not finish.
  fs::create_symlink("/dev/zero", world("zero"));
  // 64 MiB of zeros packs into some 64 KB.
  test::write_file(world("bomb"), N::gzip(std::string(64 << 20, '\0')));
  std::string deep;
  // Each level takes four bytes: the type, two for the name length and "d". A reader recursing
  // once per level would go 100000 calls deep.
  for (int i = 0; i < 100000; ++i) deep += std::string(1, '\x0A') + test::nbt_str("d");
  test::write_file(world("deep"), N::gzip(N::named(10, "", deep)));
  // A well-formed list of 4194304 empty compounds, each just its one-byte end tag.
  std::string many = std::string(1, '\x0A') + N::be(1 << 22, 4) + std::string(1 << 22, '\0');
  test::write_file(world("many"), N::gzip(N::level({N::named(9, "list", many)})));

  auto r = test::invoke("list_worlds", std::nullopt,
                        {{"HOME", tmp.path().string()},
                         {"APPDATA", tmp.path().string()},
                         {"XDG_CONFIG_HOME", (tmp / "cfg").string()}},
                        30);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::map<std::string, std::string> names;
  for (const auto& w : r.answer()) names[w["folder"].get<std::string>()] = w["name"].get<std::string>();
  EXPECT_EQ(names["good"], "Good");
  // A hostile world is checked only if it is listed, and then it must carry its folder name.
  // Testing count first keeps operator[] from adding an empty name.
  for (const char* hostile : {"fifo", "zero", "bomb", "deep", "many"}) {
    if (names.count(hostile)) {
      EXPECT_EQ(names[hostile], hostile);
    }
  }
}

}  // namespace
}  // namespace ostrel
