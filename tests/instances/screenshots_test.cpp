/*
 * Checks how pictures from the shared game folder and from the instance folders become one list:
 * which names count, who owns each file, how the list is ordered and where it is cut. The tests
 * plant files with chosen write times through shot, call list_screenshots_blocking on the
 * fixture's game directory and compare names or single fields. The last test asks the running
 * program instead and compares the JSON it prints.
 */
#include "instances/screenshots.h"

#include <gtest/gtest.h>

#include <chrono>

#include "instance_fixture.h"
#include "support/run_ostrel.h"

namespace fs = std::filesystem;

namespace ostrel::instances {
namespace {

using Screenshots = test::GameDirTest;

// A file whose last write lies `ms` after 1970 (negative: before).
void shot(const fs::path& p, int64_t ms) {
  // Three bytes, which the size checks below count on.
  test::write_file(p, "img");
  auto sys = std::chrono::system_clock::time_point(std::chrono::milliseconds(ms));
  // Must follow the write, which would set the time to now. The file clock may have another epoch
  // than 1970, hence the conversion.
  fs::last_write_time(p, std::chrono::file_clock::from_sys(sys));
}

std::vector<std::string> names(const std::vector<ScreenshotEntry>& list) {
  std::vector<std::string> out;
  for (const auto& s : list) out.push_back(s.name);
  return out;
}

TEST_F(Screenshots, NothingAnywhereIsEmpty) {
  fs::create_directories(inst("a"));
  EXPECT_TRUE(list_screenshots_blocking(game_dir()).empty());
}

TEST_F(Screenshots, KeepsPictureExtensionsOnly) {
  // Each file is one millisecond older than the one before, so newest first is also the order of
  // this list. A bare ".png" is a name without an extension.
  int64_t t = 1700000000000;
  for (const char* f : {"shot.PNG", "shot.Jpeg", "shot.webp", "shot.gif", "shot.png.txt", ".png", "noext", "a.jpg"})
    shot(game() / "screenshots" / f, t--);
  // A directory with a picture name is expected in the list, last because its time is 1 ms.
  fs::create_directories(game() / "screenshots" / "dir.png");
  fs::last_write_time(game() / "screenshots" / "dir.png",
                      std::chrono::file_clock::from_sys(std::chrono::system_clock::time_point(std::chrono::milliseconds(1))));
  EXPECT_EQ(names(list_screenshots_blocking(game_dir())),
            (std::vector<std::string>{"shot.PNG", "shot.Jpeg", "shot.webp", "a.jpg", "dir.png"}));
}

TEST_F(Screenshots, CarriesTheFolderOwner) {
  shot(game() / "screenshots" / "shared.png", 3000);
  // Without an instance.json the folder's name serves as the instance's name.
  shot(inst("nojson") / "screenshots" / "n.png", 2000);
  test::write_file(inst("named") / "instance.json", R"({"name":"Named","version":"V"})");
  shot(inst("named") / "screenshots" / "m.png", 1000);
  auto list = list_screenshots_blocking(game_dir());
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].instance_id, "");
  EXPECT_EQ(list[0].instance_name, "Общая папка .minecraft");
  EXPECT_EQ(list[0].path, (game() / "screenshots" / "shared.png").string());
  EXPECT_EQ(list[0].size, 3u);
  EXPECT_EQ(list[0].modified, 3000u);
  EXPECT_EQ(list[1].instance_id, "nojson");
  EXPECT_EQ(list[1].instance_name, "nojson");
  EXPECT_EQ(list[2].instance_id, "named");
  EXPECT_EQ(list[2].instance_name, "Named");
}

TEST_F(Screenshots, NewestFirstTiesInFolderOrderUndatedLast) {
  // Created in the order b, a, shared, so creation order cannot give the expected g, a, b.
  shot(inst("b") / "screenshots" / "b.png", 500);
  shot(inst("a") / "screenshots" / "a.png", 500);
  shot(game() / "screenshots" / "g.png", 500);
  // A time before 1970 is reported as no time at all and sorts last.
  shot(game() / "screenshots" / "old.png", -5000);
  shot(inst("a") / "screenshots" / "new.png", 900);
  auto list = list_screenshots_blocking(game_dir());
  EXPECT_EQ(names(list), (std::vector<std::string>{"new.png", "g.png", "a.png", "b.png", "old.png"}));
  EXPECT_EQ(list.back().modified, std::nullopt);
}

TEST_F(Screenshots, KeepsThe300Newest) {
  // s349 is newest at 1349 ms; keeping 300 leaves s349 down to s50.
  for (int i = 0; i < 350; ++i) shot(game() / "screenshots" / ("s" + std::to_string(i) + ".png"), 1000 + i);
  auto list = list_screenshots_blocking(game_dir());
  ASSERT_EQ(list.size(), 300u);
  EXPECT_EQ(list.front().name, "s349.png");
  EXPECT_EQ(list.back().name, "s50.png");
}

TEST_F(Screenshots, ThroughTheProgram) {
  shot(inst("a") / "screenshots" / "x.png", 1234);
  auto r = test::invoke("list_screenshots", std::nullopt, env());
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::string path = (inst("a") / "screenshots" / "x.png").string();
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')),
            R"([{"name":"x.png","path":")" + path + R"(","size":3,"modified":1234,"instanceId":"a","instanceName":"a"}])");
}

}  // namespace
}  // namespace ostrel::instances
