/*
 * Builds throwaway game directories from files of known size and checks three functions against
 * exact figures: what clear_cache_blocking deletes and tallies, how disk_usage_blocking splits a
 * tree into parts, and which volume free_bytes_for picks. Links that lead outside the tree run
 * through the tests, since following one would delete or count files that are not the game's. The
 * last test gets the same kind of results from the program itself, which finds the directory
 * through its environment.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "core/disk_usage.h"
#include "core/game_dir.h"
#include "support/run_ostrel.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace ostrel {
namespace {

using test::TempDir;
using test::write_file;

// Only the length of the filler matters. The tests put files into folders they never made, so
// write_file has to create the parents.
void put(const fs::path& p, size_t bytes) { write_file(p, std::string(bytes, 'x')); }

TEST(ClearCache, DeletesLeftoversOfTheSweptFoldersOnly) {
  TempDir tmp;
  const fs::path gd = tmp / "gd";
  // Deleted and counted.
  put(gd / "versions/1.20/client.jar.part", 5);
  put(gd / "libraries/org/a/b.jar.part", 7);
  put(gd / "assets/objects/ab/x.part", 11);
  put(gd / "runtime/java/y.tar.part", 13);
  put(gd / "instances/i/mods/m.jar.part", 17);
  put(gd / "versions/1.20/natives/lib.so", 19);
  put(gd / "versions/1.20/natives/sub/lib2.so", 23);
  // Kept.
  const char* kept[] = {"versions/x.PART", "versions/.part", "versions/1.20/1.20.jar", "backups/z.part",
                        "ostrel-cache/w.part", "x.part", "instances/i/part"};
  // One byte each, so a file swept by mistake shows in both counts. The names pin the rule: the
  // suffix is case-sensitive, needs something before it and needs its dot, and backups,
  // ostrel-cache and the top level are not swept.
  for (const char* k : kept) put(gd / k, 1);
  // Links: one named like a leftover goes (as a link), the others are never followed.
  put(tmp / "outside/q.part", 1);
  put(tmp / "outside/natives/keep.so", 1);
  put(tmp / "outside-natives/keep.so", 1);
  fs::create_symlink(tmp / "outside/q.part", gd / "instances/i/link.part");
  fs::create_directory_symlink(tmp / "outside", gd / "instances/junction");
  fs::create_directory_symlink(tmp / "outside", gd / "versions/linked");
  fs::create_directories(gd / "versions/1.21");
  // Unlike the real natives folder of 1.20, which is removed whole, a natives that is itself a
  // link stays, and so does what it points to.
  fs::create_directory_symlink(tmp / "outside-natives", gd / "versions/1.21/natives");

  auto counts = clear_cache_blocking(gd);
  // Eight files are five .part files, two libraries under natives and link.part. The link adds to
  // the count but not to the bytes, which come to 95.
  EXPECT_EQ(dump_compact(counts.to_json()), "{\"files\":8,\"bytes\":" + std::to_string(5 + 7 + 11 + 13 + 17 + 19 + 23) + "}");

  // symlink_status looks at the link itself. Plain exists would follow it and also report a
  // dangling link as gone.
  for (const char* gone : {"versions/1.20/client.jar.part", "libraries/org/a/b.jar.part", "assets/objects/ab/x.part",
                           "runtime/java/y.tar.part", "instances/i/mods/m.jar.part", "versions/1.20/natives",
                           "instances/i/link.part"})
    EXPECT_FALSE(fs::exists(fs::symlink_status(gd / gone))) << gone;
  for (const char* k : kept) EXPECT_TRUE(fs::exists(gd / k)) << k;
  for (const char* k : {"outside/q.part", "outside/natives/keep.so", "outside-natives/keep.so"})
    EXPECT_TRUE(fs::exists(tmp / k)) << k;
  EXPECT_TRUE(fs::is_symlink(gd / "versions/1.21/natives"));

  // A download's own side file goes once its process has ended; a running one's stays.
  pid_t ended = fork();
  // _exit skips the exit handlers and the stdio buffers the child inherited, so no test output is
  // written twice.
  if (ended == 0) _exit(0);
  // Reaps the child. Until then it would linger as a zombie, its process id still taken, and could
  // pass for a running download.
  waitpid(ended, nullptr, 0);
  const std::string dead = "libraries/org/a/c.jar.part-" + std::to_string(ended) + "-3";
  const std::string running = "libraries/org/a/c.jar.part-" + std::to_string(getpid()) + "-4";
  put(gd / dead, 29);
  put(gd / running, 31);
  auto sides = clear_cache_blocking(gd);
  EXPECT_EQ(sides.files, 1u);
  // 29 is the dead process's file alone; had the running one gone too, the sum would be 60.
  EXPECT_EQ(sides.bytes, 29u);
  EXPECT_FALSE(fs::exists(gd / dead));
  EXPECT_TRUE(fs::exists(gd / running));
  fs::remove(gd / running);

  // Nothing left: a second run counts nothing; a missing game directory too.
  EXPECT_EQ(clear_cache_blocking(gd).files, 0u);
  EXPECT_EQ(clear_cache_blocking(tmp / "missing").files, 0u);
}

// The parts in their fixed order, by key.
std::vector<std::pair<std::string, uint64_t>> parts_of(const OrderedJson& j) {
  // Keeps the order of the array, because some checks pick a part by its position.
  std::vector<std::pair<std::string, uint64_t>> out;
  for (const auto& p : j["parts"]) out.emplace_back(p["key"].get<std::string>(), p["bytes"].get<uint64_t>());
  return out;
}

TEST(DiskUsage, SumsEachPartAndTheRest) {
  TempDir tmp;
  const fs::path gd = tmp / "gd";
  fs::create_directories(gd);
  auto empty = disk_usage_blocking(gd, {});
  // Comparing the whole text pins the order of the keys, the parts that are listed even at zero,
  // and a null free when no volume is known.
  EXPECT_EQ(dump_compact(empty),
            "{\"path\":\"" + gd.string() +
                "\",\"total\":0,\"parts\":[{\"key\":\"versions\",\"bytes\":0},{\"key\":\"libraries\",\"bytes\":0},"
                "{\"key\":\"assets\",\"bytes\":0},{\"key\":\"runtime\",\"bytes\":0},{\"key\":\"instances\",\"bytes\":0},"
                "{\"key\":\"backups\",\"bytes\":0},{\"key\":\"cache\",\"bytes\":0},{\"key\":\"other\",\"bytes\":0}],"
                "\"free\":null}");

  put(gd / "versions/1.20/1.20.jar", 100);
  put(gd / "versions/1.20/1.20.json", 10);
  put(gd / "libraries/a/b.jar", 200);
  put(gd / "assets/indexes/5.json", 30);
  put(gd / "runtime/java-17/bin/java", 40);
  put(gd / "instances/a/options.txt", 50);
  put(gd / "backups/auto/a/w.zip", 60);
  put(gd / "ostrel-cache/p.mrpack", 70);
  put(gd / "ostrel-installers/forge.jar", 80);
  put(gd / "launcher_profiles.json", 9);
  put(gd / "screens/s.png", 1);
  // A link to a big folder outside is neither entered nor measured.
  put(tmp / "outside/big", 5000);
  fs::create_directory_symlink(tmp / "outside", gd / "instances/junction");
  fs::create_symlink(tmp / "outside/big", gd / "big-link");

  // With the root as the only volume, any directory falls under it, so free must be 42.
  auto j = disk_usage_blocking(gd, {{"/", 42}});
  EXPECT_EQ(j["total"], 650u);
  // The cache is two folders, ostrel-cache and ostrel-installers: 70 + 80 = 150. The named parts
  // make 640 of the 650, which leaves 10 for other: launcher_profiles.json with 9 and the
  // screenshot with 1.
  std::vector<std::pair<std::string, uint64_t>> expected = {
      {"versions", 110}, {"libraries", 200}, {"assets", 30}, {"runtime", 40},
      {"instances", 50}, {"backups", 60},    {"cache", 150}, {"other", 10}};
  EXPECT_EQ(parts_of(j), expected);
  EXPECT_EQ(j["free"], 42u);
}

TEST(DiskUsage, RestNeverGoesBelowZero) {
  // A linked part folder is measured as a part, but not in the full walk.
  TempDir tmp;
  put(tmp / "shared-assets/x", 300);
  fs::create_directories(tmp / "gd");
  fs::create_directory_symlink(tmp / "shared-assets", tmp / "gd/assets");
  // The rest would be 0 - 300 here, which in unsigned arithmetic wraps to a huge number, so it has
  // to stop at zero.
  auto j = disk_usage_blocking(tmp / "gd", {});
  EXPECT_EQ(j["total"], 0u);
  EXPECT_EQ(parts_of(j)[2], (std::pair<std::string, uint64_t>{"assets", 300}));
  EXPECT_EQ(parts_of(j)[7], (std::pair<std::string, uint64_t>{"other", 0}));
}

TEST(DiskUsage, FreeSpaceComesFromTheLongestMountPoint) {
  // Not sorted by length, and /mnt is listed twice, so neither the first match nor the first of
  // two equals may win.
  std::vector<platform::Volume> vols = {
      {"/", 1}, {"/mnt", 2}, {"/mnt/games", 3}, {"/mnt/gamesx", 4}, {"/mnt", 5}, {"/ram", std::nullopt},
  };
  struct Case {
    const char* dir;
    std::optional<uint64_t> free;
  } cases[] = {
      {"/mnt/games/.minecraft", 3},
      {"/mnt/games", 3},
      {"/mnt/gamesxy/.minecraft", 5},  // a text prefix is not a mount point; the later /mnt wins
      {"/mnt/gamesx/a", 4},
      {"/home/u/.minecraft", 1},
      {"/ram/.minecraft", std::nullopt},  // a RAM volume does not tell, and the root does not stand in for it
  };
  for (const auto& c : cases) EXPECT_EQ(free_bytes_for(c.dir, vols), c.free) << c.dir;
  EXPECT_EQ(free_bytes_for("/home/u", {}), std::nullopt);

  // Links are resolved first: the folder counts where it really lies.
  TempDir tmp;
  fs::create_directories(tmp / "real");
  fs::create_directory_symlink(tmp / "real", tmp / "link");
  // By its text the link lies only under the root and would give 1; resolved, it lies in real and
  // gives 7.
  EXPECT_EQ(free_bytes_for(tmp / "link", {{"/", 1}, {tmp / "real", 7}}), 7u);
}

TEST(DiskUsage, CommandsThroughTheProgram) {
  TempDir tmp;
  const fs::path gd = tmp / "appdata/.minecraft";
  put(gd / "versions/v/v.jar.part", 12);
  put(gd / "libraries/l.jar", 8);
  // Both variables point into the temporary folder, so the program works on this tree and not on
  // the user's own directories.
  std::map<std::string, std::optional<std::string>> env = {{"APPDATA", (tmp / "appdata").string()},
                                                            {"XDG_CONFIG_HOME", (tmp / "cfg").string()}};
  auto usage = test::invoke("disk_usage", std::nullopt, env);
  ASSERT_EQ(usage.exit_code, 0) << usage.err;
  auto j = usage.answer();
  EXPECT_EQ(j["path"], gd.string());
  // The leftover still counts towards usage, 12 + 8, so this has to run before clear_cache.
  EXPECT_EQ(j["total"], 20u);
  // The amount depends on the machine, so only its type is checked.
  EXPECT_TRUE(j["free"].is_number_unsigned()) << usage.out;

  auto cleared = test::invoke("clear_cache", std::nullopt, env);
  ASSERT_EQ(cleared.exit_code, 0) << cleared.err;
  EXPECT_EQ(cleared.out, "{\"files\":1,\"bytes\":12}\n");
}

}  // namespace
}  // namespace ostrel
