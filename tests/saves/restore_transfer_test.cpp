/*
 * Runs backup, restore, deletion and transfer of worlds against a temporary game folder and checks
 * what is left on disk after success and after refusal. A typical test writes a world under the
 * saves folder, makes or forges an archive in the instance's backup folder, calls the blocking
 * function and compares files, folder listings and the exact error text. Later tests bring in
 * rivals: a child process holding session.lock, a held folder lock, and an instance marked as
 * running while commands go through the dispatcher. The fixture sets the process-wide game
 * directory, so each test has to put it back.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <future>
#include <map>

#include "console/console.h"
#include "core/dispatch.h"
#include "core/game_dir.h"
#include "core/instance_json.h"
#include "core/instance_paths.h"
#include "core/text.h"
#include "game/game_process.h"
#include "platform/locks.h"
#include "saves/backups.h"
#include "saves/commands.h"
#include "saves/restore.h"
#include "saves/transfer.h"
#include "nbt_fixture.h"
#include "support/temp_dir.h"
#include "support/test_app.h"

namespace fs = std::filesystem;

namespace ostrel {
namespace {

// A name ending in a slash becomes a folder entry and its data is ignored. With link set, data is
// the link's target, since a Unix zip keeps the target as the entry's contents.
struct ZipEntry {
  std::string name, data;
  bool link = false;
};

// An archive with exactly these entries, in order.
fs::path make_zip(const fs::path& path, const std::vector<ZipEntry>& entries) {
  fs::create_directories(path.parent_path());
  int err = 0;
  // ZIP_TRUNCATE drops whatever archive is already at this path, so a loop can forge one archive
  // after another under the same name.
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  for (const auto& e : entries) {
    zip_int64_t idx;
    if (!e.name.empty() && e.name.back() == '/') {
      idx = zip_dir_add(z, e.name.c_str(), ZIP_FL_ENC_UTF_8);
    } else {
      // The source points at the caller's string without copying it, and libzip reads it only in
      // zip_close. The entries must therefore stay alive and unchanged until then.
      zip_source_t* src = zip_source_buffer(z, e.data.data(), e.data.size(), 0);
      idx = zip_file_add(z, e.name.c_str(), src, ZIP_FL_ENC_UTF_8);
    }
    // Unix file modes sit in the upper 16 bits of an entry's attributes, and the host system must
    // be marked as Unix for a reader to take them as such.
    if (e.link) zip_file_set_external_attributes(z, idx, 0, ZIP_OPSYS_UNIX, (S_IFLNK | 0777u) << 16);
  }
  zip_close(z);
  // libzip writes no file for an empty archive; the bare end record is one.
  if (entries.empty()) test::write_file(path, std::string("PK\x05\x06", 4) + std::string(18, '\0'));
  return path;
}

// A folder that does not exist gives an empty list, the same as an empty one. Names starting with
// a dot are included, so hidden work folders left by a restore show up in comparisons.
std::vector<std::string> listing(const fs::path& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    out.push_back(it->path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// Sets up a game folder for each test. Some calls receive it explicitly through at(), others find
// it through the process-wide override, and both lead to the same place.
class WorldFiles : public ::testing::Test {
 protected:
  void SetUp() override { set_game_dir_override(tmp_.path()); }
  // The override outlives the fixture object, so it is cleared here; otherwise the next test in
  // this process would look into a folder that is already gone.
  void TearDown() override { set_game_dir_override(std::nullopt); }
  fs::path saves() { return current_instance("inst").path() / "saves"; }
  InstanceFolder at(const std::string& id) const { return {tmp_.path(), id}; }
  // Only puts the path together and creates nothing. The default name has the dated shape that
  // restore and delete insist on.
  fs::path backup_path(const std::string& name = "w_2025-01-31_18-05-09.zip") { return instance_backup_dir(at("inst")) / name; }
  test::TempDir tmp_;
};

// Goes full circle: back up, change the world, restore, and find the old contents back with the
// changed state saved in a second archive.
TEST_F(WorldFiles, RestoreRoundTripKeepsASafetyBackup) {
  test::write_file(saves() / "w/level.dat", "old");
  test::write_file(saves() / "w/region/r.mca", "old region");
  auto made = backup_instance_world_blocking(at("inst"), "w");
  ASSERT_TRUE(made.ok()) << made.error();
  // The fresh record is not tied to a world folder yet; the listing further down fills that in.
  EXPECT_FALSE(made->folder);
  EXPECT_EQ(made->world, "w");

  // The world changes after the backup; the restore brings the old one back.
  test::write_file(saves() / "w/level.dat", "new");
  // A file the backup does not know tells a replacement from a merge: after the restore it must be
  // gone.
  test::write_file(saves() / "w/extra.txt", "new file");
  // The restore's own safety backup would carry the same name within one second.
  fs::rename(made->path, backup_path());
  auto r = restore_world_backup_blocking(at("inst"), backup_path());
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->folder, "w");
  ASSERT_TRUE(r->safety);
  EXPECT_EQ(test::read_file(saves() / "w/level.dat"), "old");
  EXPECT_EQ(test::read_file(saves() / "w/region/r.mca"), "old region");
  EXPECT_FALSE(fs::exists(saves() / "w/extra.txt"));
  // Neither the unpacking folder nor the world that was set aside may remain next to the restored
  // one.
  EXPECT_EQ(listing(saves()), std::vector<std::string>{"w"});
  EXPECT_EQ(r->to_json().dump(), R"({"folder":"w","safety":")" + *r->safety + R"("})");

  // The listing shows the safety backup and ties it to the world.
  auto list = instance_backups_blocking(at("inst"));
  // The two are the renamed original and the safety archive. Both are matched to the folder "w",
  // so the interface can offer them under that world.
  ASSERT_EQ(list.backups.size(), 2u);
  for (const auto& b : list.backups) EXPECT_EQ(b.folder.value_or("<null>"), "w");
  EXPECT_EQ(list.to_json()["backupsDir"], instance_backup_dir(at("inst")).string());

  // Without a world of that name nothing is saved first.
  fs::remove_all(saves() / "w");
  // The archive was not used up by the first restore, so it can be restored again. With no world
  // in the way there is nothing to save, and safety becomes null in the JSON instead of being left
  // out.
  auto again = restore_world_backup_blocking(at("inst"), backup_path());
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_FALSE(again->safety);
  EXPECT_EQ(again->to_json().dump(), R"({"folder":"w","safety":null})");
}

// The game's .dat files are gzip-compressed NBT: the backup stores them as they
// are, and a restore gives back every byte of them.
TEST_F(WorldFiles, StoredDatFilesRestoreByteForByte) {
  std::map<std::string, std::string> files;
  // A fixed seed gives the same pseudo-random bytes on each run, so a failure can be repeated.
  uint32_t seed = 7;
  for (const char* rel : {"level.dat", "level.dat_old", "data/raids.dat", "playerdata/p.dat"}) {
    std::string nbt = test::nbt::level({test::nbt::text("LevelName", rel)});
    // Unsigned arithmetic wraps as the generator needs, and the top byte of each state is used:
    // the first step takes 7 to 3429651764, whose top byte is 204. Such noise hardly compresses,
    // so the gzip files stay large and contain all sorts of byte values.
    for (int i = 0; i < 40000; ++i) nbt += static_cast<char>((seed = seed * 1103515245u + 12345u) >> 24);
    files[rel] = test::nbt::gzip(nbt);
  }
  // A plain run of "r" would deflate to very little, so finding it stored shows that the name
  // decides and not the contents.
  files["region/r.0.0.mca"] = std::string(9000, 'r');
  for (const auto& [rel, data] : files) test::write_file(saves() / "w" / rel, data);
  auto made = backup_instance_world_blocking(at("inst"), "w");
  ASSERT_TRUE(made.ok()) << made.error();

  int err = 0;
  zip_t* z = zip_open(made->path.c_str(), ZIP_RDONLY, &err);
  ASSERT_TRUE(z);
  for (const auto& [rel, data] : files) {
    zip_stat_t st;
    ASSERT_EQ(zip_stat(z, ("w/" + rel).c_str(), 0, &st), 0) << rel;
    EXPECT_EQ(st.comp_method, ZIP_CM_STORE) << rel;
    // Here st.size is the length after unpacking, so it is compared with the source data.
    EXPECT_EQ(st.size, data.size()) << rel;
  }
  zip_discard(z);

  // With the world gone, files that compare equal afterwards can only have come out of the
  // archive.
  fs::remove_all(saves() / "w");
  auto r = restore_world_backup_blocking(at("inst"), made->path);
  ASSERT_TRUE(r.ok()) << r.error();
  for (const auto& [rel, data] : files) EXPECT_EQ(test::read_file(saves() / "w" / rel), data) << rel;
}

// Each refusal must come before the existing world is touched, so every case checks the message,
// that "w" is the only folder in saves, and that its level.dat is unchanged.
TEST_F(WorldFiles, RestoreRefusesBadArchivesAndLeavesTheWorld) {
  test::write_file(saves() / "w/level.dat", "current");
  // A ".." is refused even where it leads back inside, as in "w/../w". A top folder with the
  // launcher's hidden prefix is passed over, which leaves nothing and reads as an empty archive. A
  // level.dat at the root does not count as a world, because a world needs a top folder to take
  // its name from.
  struct Case {
    const char* what;
    std::vector<ZipEntry> entries;
    std::string error;
  } cases[] = {
      {"two worlds", {{"a/level.dat", "L"}, {"b/level.dat", "L"}}, "В архиве больше одного мира"},
      {"dot-dot inside", {{"w/", ""}, {"w/../w/level.dat", "L"}}, "В архиве недопустимый путь"},
      {"dot-dot out", {{"../evil/level.dat", "L"}}, "В архиве недопустимый путь"},
      {"absolute", {{"/tmp/level.dat", "L"}}, "В архиве недопустимый путь"},
      {"a link", {{"w/level.dat", "L"}, {"w/link", "/etc", true}}, "В архиве недопустимый путь"},
      {"hidden top folder", {{".ostrel-old-2025-01-01_00-00-00/level.dat", "L"}}, "Архив пустой"},
      {"no level.dat", {{"w/region/r.mca", "R"}}, "В архиве нет level.dat — это не мир Minecraft"},
      {"single file at the root", {{"level.dat", "L"}}, "В архиве нет level.dat — это не мир Minecraft"},
      {"no entries", {}, "Архив пустой"},
  };
  for (const auto& c : cases) {
    // Replaces the archive of the previous case under the same name, so only the entries differ
    // between cases.
    make_zip(backup_path(), c.entries);
    auto r = restore_world_backup_blocking(at("inst"), backup_path());
    ASSERT_FALSE(r.ok()) << c.what;
    EXPECT_EQ(r.error(), c.error) << c.what;
    EXPECT_EQ(listing(saves()), std::vector<std::string>{"w"}) << c.what;
    EXPECT_EQ(test::read_file(saves() / "w/level.dat"), "current") << c.what;
  }
  EXPECT_FALSE(fs::exists(tmp_ / "evil"));

  // A truncated archive.
  make_zip(backup_path(), {{"w/level.dat", std::string(5000, 'x')}});
  // The directory of a zip file sits at its end, so cutting the tail off makes the archive
  // unreadable even though the first entry's header is intact.
  fs::resize_file(backup_path(), 100);
  auto r = restore_world_backup_blocking(at("inst"), backup_path());
  ASSERT_FALSE(r.ok());
  // rfind from position 0 is a starts-with test; the rest of the message is left open.
  EXPECT_EQ(r.error().rfind("Архив повреждён: ", 0), 0u) << r.error();
  EXPECT_EQ(test::read_file(saves() / "w/level.dat"), "current");

  // A pipe in the backup's place: refused at once, not waited on.
  fs::remove(backup_path());
  // Opening a pipe for reading waits until someone writes. Nobody does here, so a restore that
  // opened it before checking the file type would hang. The message is the one for a foreign path,
  // not for a damaged archive.
  ASSERT_EQ(::mkfifo(backup_path().c_str(), 0644), 0);
  r = restore_world_backup_blocking(at("inst"), backup_path());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Это не бэкап этой установки");
  EXPECT_EQ(test::read_file(saves() / "w/level.dat"), "current");
}

// The limits are a number of entries and a total of unpacked bytes. This archive has 3 entries and
// 1 + 1000 + 1 = 1002 bytes: {2, 1 MiB} fails on the count, {10, 500} on the size, and {3, 1002}
// passes, so reaching a limit exactly is allowed.
TEST_F(WorldFiles, RestoreStopsAtItsLimits) {
  make_zip(backup_path(), {{"w/level.dat", "L"}, {"w/a", std::string(1000, 'a')}, {"w/b", "b"}});
  EXPECT_FALSE(restore_world_backup_blocking(at("inst"), backup_path(), {2, 1ull << 20}).ok());
  EXPECT_FALSE(restore_world_backup_blocking(at("inst"), backup_path(), {10, 500}).ok());
  // A restore that stops at a limit takes its partly unpacked files with it.
  EXPECT_TRUE(listing(saves()).empty());
  EXPECT_TRUE(restore_world_backup_blocking(at("inst"), backup_path(), {3, 1002}).ok());
}

// Acceptance depends on where the file lies, how the path is written and the name, not on the
// contents: "z" is no archive and still passes.
TEST_F(WorldFiles, OnlyThisInstancesBackupsAreAccepted) {
  test::write_file(backup_path(), "z");
  test::write_file(auto_backup_dir(at("inst")) / "w_2025-01-31_18-05-09.zip", "z");
  test::write_file(instance_backup_dir(at("other")) / "w_2025-01-31_18-05-09.zip", "z");
  test::write_file(tmp_ / "backups/w_2025-01-31_18-05-09.zip", "z");
  test::write_file(instance_backup_dir(at("inst")) / "w.zip", "z");
  // The refused paths cover another instance's folder, the shared backups folder, an instance id
  // in different case, a name without a date, a path with ".." that would resolve to an accepted
  // file, and a well-formed name with no file behind it.
  struct Case {
    fs::path path;
    bool accepted;
  } cases[] = {
      {backup_path(), true},
      {auto_backup_dir(at("inst")) / "w_2025-01-31_18-05-09.zip", true},
      {instance_backup_dir(at("other")) / "w_2025-01-31_18-05-09.zip", false},
      {tmp_ / "backups/w_2025-01-31_18-05-09.zip", false},
      {tmp_ / "backups/instances/INST/w_2025-01-31_18-05-09.zip", false},
      {instance_backup_dir(at("inst")) / "w.zip", false},
      {instance_backup_dir(at("inst")) / "../inst/w_2025-01-31_18-05-09.zip", false},
      {instance_backup_dir(at("inst")) / "gone_2025-01-31_18-05-09.zip", false},
  };
  for (const auto& c : cases) {
    auto r = check_backup_path(at("inst"), c.path);
    EXPECT_EQ(r.ok(), c.accepted) << c.path;
    if (!r.ok()) {
      EXPECT_EQ(r.error(), "Это не бэкап этой установки");
    }
  }
  // Deletion uses the same rule for both the manual and the automatic folder of this instance, and
  // a refused path must leave the other instance's archive where it is.
  EXPECT_TRUE(delete_world_backup_blocking(at("inst"), auto_backup_dir(at("inst")) / "w_2025-01-31_18-05-09.zip").ok());
  EXPECT_FALSE(fs::exists(auto_backup_dir(at("inst")) / "w_2025-01-31_18-05-09.zip"));
  EXPECT_FALSE(delete_world_backup_blocking(at("inst"), instance_backup_dir(at("other")) / "w_2025-01-31_18-05-09.zip").ok());
  EXPECT_TRUE(fs::exists(instance_backup_dir(at("other")) / "w_2025-01-31_18-05-09.zip"));
}

// A backups folder linked out of the game folder: neither its archives nor a
// link to a file elsewhere is deleted or restored.
TEST_F(WorldFiles, LinksInTheBackupsFolderDoNotLeadOut) {
  // A second temporary folder stands for files of the player that have nothing to do with the game
  // folder.
  test::TempDir outside;
  test::write_file(outside / "w_2025-01-31_18-05-09.zip", "notes");
  test::write_file(outside / "notes.txt", "notes");
  // Only the parent is created, because the last part of the path is about to become the link
  // itself.
  fs::create_directories(instance_backup_dir(at("inst")).parent_path());
  fs::create_directory_symlink(outside.path(), instance_backup_dir(at("inst")));
  fs::create_directories(auto_backup_dir(at("inst")));
  // The link has a proper backup name in a proper folder, so only looking at what kind of file it
  // is can tell it from an archive.
  fs::create_symlink(outside / "notes.txt", auto_backup_dir(at("inst")) / "w_2025-01-31_18-05-10.zip");
  for (const fs::path& p : {backup_path(), auto_backup_dir(at("inst")) / "w_2025-01-31_18-05-10.zip"}) {
    EXPECT_FALSE(delete_world_backup_blocking(at("inst"), p).ok()) << p;
    EXPECT_FALSE(restore_world_backup_blocking(at("inst"), p).ok()) << p;
  }
  // Checking the targets matters as well as the refusals: a deletion that failed late could
  // already have removed the file behind the link.
  EXPECT_TRUE(fs::exists(outside / "w_2025-01-31_18-05-09.zip"));
  EXPECT_TRUE(fs::exists(outside / "notes.txt"));
}

// World folders may hold ':' and '\\' on Linux; their backups restore under the same name.
TEST_F(WorldFiles, EveryWorldNameWeBackUpRestores) {
  // "a\b" is a valid folder name on Linux, but backup_instance_world_blocking refuses it, so the
  // archives are made with zip_world directly.
  for (const std::string name : {"a:b", "a\\b", "New World", "мир"}) {
    test::write_file(saves() / name / "level.dat", "L-" + name);
    test::write_file(saves() / name / "region/r.mca", "R");
    // As the automatic backups and backup_world make them.
    auto made = zip_world(saves() / name, instance_backup_dir(at("inst")));
    ASSERT_TRUE(made.ok()) << name << ": " << made.error();
    fs::remove_all(saves() / name);
    auto r = restore_world_backup_blocking(at("inst"), *made);
    ASSERT_TRUE(r.ok()) << name << ": " << r.error();
    // The archive's file name holds only the stem, such as "New_World", and the original folder
    // was removed. The true name therefore has to come from the entries inside the archive.
    EXPECT_EQ(r->folder, name);
    EXPECT_EQ(test::read_file(saves() / name / "level.dat"), "L-" + name);
    EXPECT_EQ(test::read_file(saves() / name / "region/r.mca"), "R");
  }
}

// The game holds session.lock with an fcntl record lock while it runs.
TEST_F(WorldFiles, RestoreAndTransferWaitForTheGame) {
  test::write_file(saves() / "w/level.dat", "playing");
  test::write_file(saves() / "w/session.lock", "x");
  // The backup is made before the lock is taken, so what is tested is the refusal to restore and
  // not whether a running world can be archived.
  auto made = backup_instance_world_blocking(at("inst"), "w");
  ASSERT_TRUE(made.ok()) << made.error();
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  // Record locks belong to a process and never conflict with the process that holds them, so the
  // lock has to be held by a real second process.
  const pid_t game = ::fork();
  if (game == 0) {
    int fd = ::open((saves() / "w/session.lock").c_str(), O_RDWR);
    struct flock fl {};
    // Start and length stay zero from the initialiser, which for fcntl means the whole file.
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    if (fd < 0 || ::fcntl(fd, F_SETLK, &fl) != 0) ::_exit(1);
    (void)!::write(ready[1], "1", 1);
    ::pause();
    ::_exit(0);
  }
  char c = 0;
  // The child writes its byte after it has the lock, so reading it here rules out a restore that
  // runs too early and succeeds by chance.
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  auto refused = restore_world_backup_blocking(at("inst"), made->path);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "Мир «w» сейчас открыт в игре — закройте игру и повторите");
  // A transfer only reads the source, yet it is refused too: the game may be writing the world,
  // and the copy could mix old and new files.
  auto moved = transfer_world_blocking(saves() / "w", {game_dir(), "other"}, std::nullopt, std::nullopt);
  EXPECT_FALSE(moved.ok());
  EXPECT_EQ(test::read_file(saves() / "w/level.dat"), "playing");
  ::kill(game, SIGKILL);
  ::waitpid(game, nullptr, 0);
  ::close(ready[0]);
  ::close(ready[1]);
  // Once the game is gone the same restore goes through.
  auto r = restore_world_backup_blocking(at("inst"), made->path);
  // The kernel drops a record lock when its process ends, and waitpid has already seen that end.
  // The session.lock file itself is still there, so its mere presence does not count as an open
  // world.
  EXPECT_TRUE(r.ok()) << r.error();
}

// A world in the shared saves folder is archived into the top backups folder, and a world of an
// instance into that instance's own folder. The destination follows from the path alone.
TEST_F(WorldFiles, ManualBackupsGoWhereTheWorldLives) {
  test::write_file(tmp_ / "saves/Shared/level.dat", "L");
  test::write_file(saves() / "w/level.dat", "L");
  auto shared = backup_world_blocking(game_dir(), tmp_ / "saves/Shared");
  ASSERT_TRUE(shared.ok()) << shared.error();
  EXPECT_EQ(shared->parent_path(), tmp_ / "backups");
  auto own = backup_world_blocking(game_dir(), saves() / "w");
  ASSERT_TRUE(own.ok()) << own.error();
  EXPECT_EQ(own->parent_path(), instance_backup_dir(at("inst")));
  // The saves folder has no level.dat of its own and is refused. The next path does resolve to a
  // world, but ".." in it is not accepted, as in the backup path check.
  EXPECT_EQ(backup_world_blocking(game_dir(), tmp_ / "saves").error(), "Это не папка мира Minecraft");
  EXPECT_EQ(backup_world_blocking(game_dir(), saves() / "w/../w").error(), "Это не папка мира Minecraft");

  for (const char* bad : {"", "..", "a/b", "a\\b", "a..b"})
    EXPECT_EQ(backup_instance_world_blocking(at("inst"), bad).error(), "Некорректное имя мира") << bad;
  // A well-formed name without a folder gets its own message; the names in the loop above are
  // refused for their form, including "a..b", which merely contains two dots.
  EXPECT_EQ(backup_instance_world_blocking(at("inst"), "nope").error(), "Мир «nope» не найден");

  auto list = instance_backups_blocking(at("inst"));
  ASSERT_EQ(list.backups.size(), 1u);  // the shared world's archive is not this instance's
  // Listing an instance that has nothing yet is no error, and it creates the backup folder as a
  // side effect.
  auto empty = instance_backups_blocking(at("fresh"));
  EXPECT_TRUE(empty.worlds.empty() && empty.backups.empty());
  EXPECT_TRUE(fs::is_directory(instance_backup_dir(at("fresh"))));
}

// The source is in the shared saves folder. Free names are tried in order: "New World", then
// "(2)"; "(3)" is taken by a plain file, so the third copy becomes "(4)".
TEST_F(WorldFiles, TransferPicksAFreeNameAndSkipsSessionLocks) {
  const fs::path src = tmp_ / "saves/New World";
  test::write_file(src / "level.dat", "L");
  test::write_file(src / "session.lock", "lock");
  test::write_file(src / "DIM1/session.lock", "lock");
  test::write_file(src / "DIM1/region/r.mca", "R");
  test::write_file(saves() / "New World (3)", "a plain file takes the name too");

  std::vector<std::string> names;
  for (int i = 0; i < 3; ++i) {
    auto r = transfer_world_blocking(src, {game_dir(), "inst"}, std::nullopt, std::nullopt);
    ASSERT_TRUE(r.ok()) << r.error();
    names.push_back(r->filename().string());
  }
  EXPECT_EQ(names, (std::vector<std::string>{"New World", "New World (2)", "New World (4)"}));
  EXPECT_EQ(test::read_file(saves() / "New World/DIM1/region/r.mca"), "R");
  EXPECT_FALSE(fs::exists(saves() / "New World/session.lock"));
  // Transfer leaves out session.lock at every depth checked here, unlike the zip archive, which
  // drops only the one at the top.
  EXPECT_FALSE(fs::exists(saves() / "New World/DIM1/session.lock"));
  // A transfer copies: the source keeps its files, including the lock that was not carried over.
  EXPECT_TRUE(fs::exists(src / "session.lock"));
  EXPECT_FALSE(fs::exists((current_instance("inst").path() / "instance.json")));  // no name given, nothing created

  // The copy now belongs to "inst", so moving it there again is refused instead of producing one
  // more numbered copy. The same world into "other" is fine.
  EXPECT_EQ(transfer_world_blocking(saves() / "New World", {game_dir(), "inst"}, std::nullopt, std::nullopt).error(),
            "Мир уже находится в этой установке");
  EXPECT_TRUE(transfer_world_blocking(saves() / "New World", {game_dir(), "other"}, std::nullopt, std::nullopt).ok());
  EXPECT_EQ(transfer_world_blocking(tmp_ / "saves", {game_dir(), "inst"}, std::nullopt, std::nullopt).error(),
            "Это не папка мира Minecraft");
}

TEST_F(WorldFiles, TransferCreatesAMissingInstanceJsonOnly) {
  test::write_file(tmp_ / "saves/w/level.dat", "L");
  // With a name given and no version, a new instance.json gets the name as passed and an empty
  // string for the version, so the key is present either way.
  ASSERT_TRUE(transfer_world_blocking(tmp_ / "saves/w", {game_dir(), "fresh"}, std::string("Fresh"), std::nullopt).ok());
  Json j = Json::parse(test::read_file((current_instance("fresh").path() / "instance.json")));
  EXPECT_EQ(j["id"], "fresh");
  EXPECT_EQ(j["name"], "Fresh");
  EXPECT_EQ(j["version"], "");
  EXPECT_TRUE(j.contains("created"));

  test::write_file((current_instance("kept").path() / "instance.json"), R"({"name":"Kept"})");
  // Both a name and a version are passed, yet an existing file must stay the same byte for byte,
  // even though it has no version of its own.
  ASSERT_TRUE(transfer_world_blocking(tmp_ / "saves/w", {game_dir(), "kept"}, std::string("Other"), std::string("Release 1.21")).ok());
  EXPECT_EQ(test::read_file((current_instance("kept").path() / "instance.json")), R"({"name":"Kept"})");
}

// Killed backups and restores leave files no listing shows; the next backup
// into the folder and the next restore into the saves folder remove them. A
// world a restore had set aside when it was killed goes back to its place;
// the player's own files stay, whatever their names look like.
TEST_F(WorldFiles, LeftoversOfKilledBackupsAndRestoresGoWithTheNextOne) {
  test::write_file(saves() / "w/level.dat", "now");
  auto made = backup_instance_world_blocking(at("inst"), "w");
  ASSERT_TRUE(made.ok()) << made.error();
  const fs::path dir = instance_backup_dir(at("inst"));
  // A killed backup's work archive, and libzip's temporary beside one.
  test::write_file(dir / ".ostrel-backup-0123abcd.zip", std::string(4096, 'z'));
  test::write_file(dir / ".ostrel-backup-9f8e7d6c.zip.Xy12Zq", "temporary of a second backup");
  // Each of these comes close to a name the cleanup looks for but misses it in one point: a
  // different prefix, a suffix that follows a player's archive instead of a work archive, letters
  // that are not hexadecimal, a three-letter ending, or upper-case digits. Cleanup has to match
  // the full pattern, because these files cannot be brought back once removed.
  const std::vector<std::string> players = {
      "notes.txt", "other.zip.Ab12Cd", "w_2025-01-03_10-00-00.zip.keep",
      // An archive kept aside under its backup name and six more characters.
      "w_2025-01-03_10-00-00.zip.backup", "w_2025-01-03_10-00-00.zip.broken", "w_2025-01-03_10-00-00.zip.before",
      "w_2025-01-03_10-00-00-2.zip.keep01", "w_2025-01-03_10-00-00.zip.bak",
      // Shaped like a backup, but empty: no archive, not listed, still the player's.
      "w_2025-01-01_10-00-00.zip",
      // Near the launcher's own names, yet not one of them.
      ".ostrel-backup-notes.zip", ".ostrel-backup-0123abcd.zip.old", ".ostrel-backup-0123ABCD.zip"};
  for (const auto& n : players) test::write_file(dir / n, n == "w_2025-01-01_10-00-00.zip" ? "" : "mine");
  // Three kinds of leftovers: a half-unpacked world, a set-aside world whose place is empty, and a
  // set-aside world whose place is taken again.
  test::write_file(saves() / ".ostrel-restore-2025-01-01_10-00-00/level.dat", "half unpacked");
  test::write_file(saves() / ".ostrel-old-2025-01-01_10-00-00/lost/level.dat", "set aside");
  test::write_file(saves() / ".ostrel-old-2025-01-02_10-00-00/w/level.dat", "older copy");

  auto listed = instance_backups_blocking(at("inst"));
  // Work archives, near-miss names and the empty file are all kept out of the listing, and the
  // hidden folders in saves do not count as worlds.
  ASSERT_EQ(listed.backups.size(), 1u);
  EXPECT_EQ(listed.backups[0].path, made->path);
  ASSERT_EQ(listed.worlds.size(), 1u);
  EXPECT_EQ(listed.worlds[0].folder, "w");

  // The second run may fall into the same second as the first; it then gets a counter, so the
  // first archive is not overwritten and can be restored below.
  ASSERT_TRUE(backup_instance_world_blocking(at("inst"), "w").ok());
  std::vector<std::string> left = listing(dir);
  for (const auto& n : players) EXPECT_NE(std::find(left.begin(), left.end(), n), left.end()) << n;
  // What remains is the player's files and two archives, so both work files are gone.
  EXPECT_EQ(left.size(), players.size() + 2) << testing::PrintToString(left);

  // Before unpacking, the restore clears up in saves: "lost" returns because nothing has its name,
  // the older copy of "w" goes because a current "w" exists, and the half-unpacked folder is
  // dropped.
  auto r = restore_world_backup_blocking(at("inst"), made->path);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(listing(saves()), (std::vector<std::string>{"lost", "w"}));
  EXPECT_EQ(test::read_file(saves() / "lost/level.dat"), "set aside");
  EXPECT_EQ(test::read_file(saves() / "w/level.dat"), "now");
}

// Another process backing up into the same folder holds it: a backup waits
// for it, and touches nothing of it meanwhile.
TEST_F(WorldFiles, ABackupWaitsWhileAnotherHoldsTheFolder) {
  // The lock is held in this very process, so the test also depends on it keeping out another
  // thread and not just another process.
  test::write_file(saves() / "w/level.dat", "now");
  const fs::path dir = instance_backup_dir(at("inst"));
  test::write_file(dir / ".ostrel-backup-0123abcd.zip", "the other's work archive");
  // Kept in an optional so that it can be released in the middle of the test, while the backup is
  // already waiting.
  std::optional<platform::FolderLock> other(std::in_place, dir);
  // launch::async forces a separate thread. A deferred task would not start until get(), and
  // wait_for would report deferred instead of a timeout.
  auto backup = std::async(std::launch::async, [this] { return backup_instance_world_blocking(at("inst"), "w"); });
  EXPECT_EQ(backup.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  // While waiting, the backup has neither removed the other's work archive nor started one of its
  // own: cleanup happens only once the lock is held.
  EXPECT_EQ(listing(dir), std::vector<std::string>{".ostrel-backup-0123abcd.zip"});
  other.reset();
  auto made = backup.get();
  ASSERT_TRUE(made.ok()) << made.error();
  // With the lock free, the old work file counts as a leftover and is removed, so the new archive
  // is alone in the folder.
  EXPECT_EQ(listing(dir), std::vector<std::string>{made->file});
}

// The launcher's own running game: restore into its instance and transfer out
// of it are refused while it runs (the world may not be open yet, so no lock
// shows it), and go through once it has exited.
TEST_F(WorldFiles, CommandsWaitForTheLaunchersOwnGame) {
  // No session.lock is written, so a refusal below can only come from the running mark and not
  // from the lock check.
  test::write_file(saves() / "w/level.dat", "playing");
  auto made = backup_instance_world_blocking(at("inst"), "w");
  ASSERT_TRUE(made.ok()) << made.error();
  test::TestApp t;
  t.app().manage(std::make_shared<Console>());
  Dispatcher d(t.app());
  bind_saves_commands(d);
  // Turns the callback style of the dispatcher into a blocking call. The answer may arrive from
  // another thread; waiting here keeps the promise and the arguments alive until it does.
  // Arguments pass through their text form, as they would from a caller outside.
  auto ask = [&](const std::string& name, const Json& args) {
    std::promise<std::pair<bool, std::string>> answered;
    auto parsed = parse_invoke_args(args.dump());
    EXPECT_TRUE(parsed.ok());
    d.invoke(name, *parsed, [&](bool ok, Answer a) { answered.set_value({ok, a.json}); });
    return answered.get_future().get();
  };
  const Json restore{{"instanceId", "inst"}, {"path", made->path}};
  const Json transfer{{"path", path_text(saves() / "w")}, {"instanceId", "other"}};
  // Marks the instance as running without starting a game, which is all the commands look at in
  // this case.
  ASSERT_TRUE(game::claim_instance_run(t.app(), current_instance("inst").path()));
  // Answers arrive as JSON text, so the expected message is dumped to get the same quotes and
  // escapes.
  const std::string refused = Json("Игра этой установки запущена — закройте игру и повторите").dump();
  for (const auto& [name, args] : {std::pair{"restore_world_backup", restore}, std::pair{"transfer_world", transfer}}) {
    auto [ok, answer] = ask(name, args);
    EXPECT_FALSE(ok) << name;
    EXPECT_EQ(answer, refused) << name;
  }
  // The refusal has to come before any folder is created in the target instance.
  EXPECT_FALSE(fs::exists(current_instance("other").path() / "saves"));
  game::release_instance_run(t.app(), current_instance("inst").path());
  // The same requests are sent again unchanged, so the released mark is the only difference. The
  // restore runs first and puts "w" back, and the transfer then copies that world.
  for (const auto& [name, args] : {std::pair{"restore_world_backup", restore}, std::pair{"transfer_world", transfer}}) {
    auto [ok, answer] = ask(name, args);
    EXPECT_TRUE(ok) << name << ": " << answer;
  }
  EXPECT_EQ(test::read_file(current_instance("other").path() / "saves/w/level.dat"), "playing");
}

}  // namespace
}  // namespace ostrel
