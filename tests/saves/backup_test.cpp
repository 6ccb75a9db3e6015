/*
 * Builds small worlds in temporary folders, archives them and compares the resulting zip files and
 * names with fixed expectations. Name tests feed literal file names to the parser; the ZipWorld
 * tests pack a folder, then reopen the archive with libzip to see entries and compression methods.
 * The AutoBackup fixture adds an instance folder whose instance.json holds lastBackup, so a test
 * writes that value, runs auto_backup_blocking and reads back the count, the stored time and the
 * archives left. Within such a test the runs share state on disk, so their order matters.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

#include <functional>
#include <map>
#include <set>

#include "core/game_dir.h"
#include "core/instance_json.h"
#include "core/instance_paths.h"
#include "saves/auto_backup.h"
#include "saves/backup_archive.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace ostrel {
namespace {

// An archive that cannot be opened gives an empty list, so the caller's comparison fails instead
// of the helper crashing. Names are sorted because tests compare which entries exist, not the
// order they were added in.
std::vector<std::string> entries(const fs::path& archive) {
  int err = 0;
  zip_t* z = zip_open(archive.c_str(), ZIP_RDONLY, &err);
  std::vector<std::string> out;
  if (!z) return out;
  for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) out.emplace_back(zip_get_name(z, i, 0));
  zip_close(z);
  std::sort(out.begin(), out.end());
  return out;
}

// The stem goes into a file name: letters of any script and hyphens stay, while a space, "!" or
// "." becomes one underscore each, so "a-b.c_d" gives "a-b_c_d". A folder name that is not valid
// UTF-8 has no usable letters to keep and falls back to "world".
TEST(BackupNames, StemKeepsLettersOfEveryScript) {
  EXPECT_EQ(backup_name_stem("/s/Мой мир!"), "Мой_мир_");
  EXPECT_EQ(backup_name_stem("/s/A B"), "A_B");
  EXPECT_EQ(backup_name_stem("/s/a-b.c_d"), "a-b_c_d");
  EXPECT_EQ(backup_name_stem("/s/bad\xff"), "world");
  EXPECT_EQ(backup_timestamp(0), "1970-01-01_00-00-00");
  // This function takes seconds, whereas the created field of a parsed record is in milliseconds.
  // A negative time is clamped to the epoch, as the next check shows for -5.
  EXPECT_EQ(backup_timestamp(1738346709), "2025-01-31_18-05-09");
  EXPECT_EQ(backup_timestamp(-5), "1970-01-01_00-00-00");
}

TEST(BackupNames, ParsesNamesBackIntoRecords) {
  test::TempDir tmp;
  const int64_t t = 1738346709000;  // 2025-01-31 18:05:09 UTC
  // The tail is judged by shape first and as a date second. "1234567890123456789" has the same 19
  // characters as "2025-01-31_18-05-09", so the file is listed, but it yields no date and created
  // is 0. "2025-01-31_18-05" has 16 characters and is not listed at all. Hyphens and underscores
  // may stand in for each other, a space may not, and the extension must be lower case.
  struct Case {
    std::string name;
    bool listed;
    std::string world;
    int64_t created;
  } cases[] = {
      {"world_2025-01-31_18-05-09.zip", true, "world", t},
      {"_2025-01-31_18-05-09.zip", true, "", t},
      {"world_2025_01_31_18_05_09.zip", true, "world", t},
      {"world_1234567890123456789.zip", true, "world", 0},
      {"world_2025--01-31_18-05-9.zip", true, "world", 0},
      {"world_2025-01-31_18-05.zip", false, "", 0},
      {"world.zip", false, "", 0},
      {"world_2025-01-31_18-05-09.ZIP", false, "", 0},
      {"world_2025-01-31 18-05-09.zip", false, "", 0},
  };
  for (const auto& c : cases) {
    // The file has to exist with known contents because the record also carries its size: "zip" is
    // 3 bytes.
    test::write_file(tmp / c.name, "zip");
    // The second argument ends up as "auto" in the JSON below; the name itself does not tell an
    // automatic backup from a manual one.
    auto b = parse_backup_file_name(tmp / c.name, true);
    ASSERT_EQ(b.has_value(), c.listed) << c.name;
    if (!b) continue;
    EXPECT_EQ(b->world, c.world) << c.name;
    EXPECT_EQ(b->created, c.created) << c.name;
    EXPECT_EQ(b->size, 3u);
    // Comparing dumps of ordered JSON checks the order of the keys as well as their values.
    // Parsing the expected text first evens out escaping, so names and paths compare equal however
    // they were written.
    EXPECT_EQ(b->to_json().dump(), OrderedJson::parse(R"({"file":")" + c.name + R"(","path":")" +
                                                       (tmp / c.name).string() + R"(","world":")" + c.world +
                                                       R"(","created":)" + std::to_string(c.created) +
                                                       R"(,"size":3,"auto":true,"folder":null})")
                                        .dump());
  }
}

// Entry names keep the real folder name, with its space and "!", under a single top folder. Only
// the session.lock directly in the world is dropped: the one inside DIM1 is expected in the
// archive.
TEST(ZipWorld, OneTopFolderDirectoryEntriesAndNoSessionLock) {
  test::TempDir tmp;
  fs::path w = tmp / "saves/Мой мир!";
  test::write_file(w / "level.dat", "L");
  test::write_file(w / "session.lock", "x");
  test::write_file(w / "DIM1/session.lock", "y");
  test::write_file(w / "region/r.0.0.mca", std::string(5000, 'r'));
  auto r = zip_world(w, tmp / "out");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->parent_path(), tmp / "out");
  // The helper sorts by bytes, so upper-case DIM1 comes before level.dat and region. Folders have
  // entries of their own, ending in a slash.
  EXPECT_EQ(entries(*r), (std::vector<std::string>{"Мой мир!/DIM1/", "Мой мир!/DIM1/session.lock", "Мой мир!/level.dat",
                                                   "Мой мир!/region/", "Мой мир!/region/r.0.0.mca"}));
  // The archive's file name carries the stem, not the folder name, so parsing gives "Мой_мир_"
  // while the entries inside still say "Мой мир!".
  auto parsed = parse_backup_file_name(*r, false);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->world, "Мой_мир_");
  // Nothing but the archive is left behind.
  int n = 0;
  // directory_iterator also yields names that begin with a dot, so a hidden work file left in the
  // folder would raise the count to 2.
  for ([[maybe_unused]] auto& e : fs::directory_iterator(tmp / "out")) ++n;
  EXPECT_EQ(n, 1);
}

// Links are never followed out of the world (or back into it), and pipes or
// devices are never read: each is left out and the rest is archived.
TEST(ZipWorld, LinksAndSpecialFilesStayOut) {
  // The secret lies beside the case folders and outside each world, so an archive that followed
  // one of the first two links would gain an entry and fail the comparison.
  test::TempDir tmp;
  test::write_file(tmp / "secret/key.txt", "secret");
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> make;
  } cases[] = {
      {"link to a folder outside", [&](const fs::path& w) { fs::create_directory_symlink(tmp / "secret", w / "out"); }},
      {"link to a file outside", [&](const fs::path& w) { fs::create_symlink(tmp / "secret/key.txt", w / "key"); }},
      {"link to the parent", [&](const fs::path& w) { fs::create_directory_symlink("..", w / "up"); }},
      {"link loop", [&](const fs::path& w) { fs::create_directory_symlink(".", w / "region/loop"); }},
      {"dangling link", [&](const fs::path& w) { fs::create_symlink(tmp / "gone", w / "dangling"); }},
      {"link to a device", [&](const fs::path& w) { fs::create_symlink("/dev/zero", w / "zero"); }},
      {"pipe", [&](const fs::path& w) { ASSERT_EQ(::mkfifo((w / "pipe").c_str(), 0644), 0); }},
  };
  // Each case gets its own parent folder named after its description, so neither worlds nor
  // archives of one case can affect the next. Reading /dev/zero never ends and opening a pipe
  // waits for a writer, so a mistake there shows up as a hanging test.
  for (const auto& c : cases) {
    const fs::path w = tmp / c.what / "w";
    test::write_file(w / "level.dat", "L");
    test::write_file(w / "region/r.mca", "R");
    // The special entry is added after the plain files because the loop case puts its link into
    // region, which must exist by then. Its target "." is taken from the link's own folder, so
    // region/loop leads back to region.
    c.make(w);
    auto r = zip_world(w, tmp / c.what / "out");
    ASSERT_TRUE(r.ok()) << c.what << ": " << r.error();
    EXPECT_EQ(entries(*r), (std::vector<std::string>{"w/level.dat", "w/region/", "w/region/r.mca"})) << c.what;
  }
}

// Four quick runs normally fall into one second and need counters to differ. If the clock moves on
// between two runs the times differ instead, so the expectation of four distinct names does not
// depend on timing.
TEST(ZipWorld, BackupsWithinOneSecondAllKeepTheirNames) {
  test::TempDir tmp;
  test::write_file(tmp / "w/level.dat", "L");
  std::set<std::string> names;
  for (int i = 0; i < 4; ++i) {
    // With std::filesystem a path ending in a slash has an empty filename(), so the world's name
    // cannot be taken from it directly; the entry "w/level.dat" shows that the slash was dealt
    // with.
    auto r = zip_world(tmp / "w/", tmp / "out");  // a trailing slash names the same world
    ASSERT_TRUE(r.ok()) << r.error();
    names.insert(r->filename().string());
    EXPECT_EQ(entries(*r), std::vector<std::string>{"w/level.dat"});
    auto parsed = parse_backup_file_name(*r, false);
    ASSERT_TRUE(parsed) << *r;
    EXPECT_EQ(parsed->world, "w");
    // A tail that has the right shape but no readable date gives 0, so a positive value shows that
    // the date is still found when a counter follows it.
    EXPECT_GT(parsed->created, 0);
  }
  EXPECT_EQ(names.size(), 4u);
}

// The first archive of a second has no suffix and counts as 1, so the next one is "-2". A counter
// must be a number above zero joined by a hyphen: "-0", a bare "-", "-x" and "_2" are all refused.
TEST(BackupNames, CountersOfOneSecond) {
  struct Case {
    const char* tail;
    bool ok;
    uint32_t counter;
  } cases[] = {
      {"_2025-01-31_18-05-09.zip", true, 1},  {"_2025-01-31_18-05-09-2.zip", true, 2},
      {"_2025-01-31_18-05-09-17.zip", true, 17}, {"_2025-01-31_18-05-09-0.zip", false, 0},
      {"_2025-01-31_18-05-09-.zip", false, 0},  {"_2025-01-31_18-05-09-x.zip", false, 0},
      {"_2025-01-31_18-05-09_2.zip", false, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_backup_name_tail(c.tail), c.ok) << c.tail;
    // The counter is asked for only when the tail was accepted; for refused tails the table's 0 is
    // a filler and is not compared.
    if (c.ok) { EXPECT_EQ(backup_name_counter(c.tail), c.counter) << c.tail; }
  }
  test::TempDir tmp;
  test::write_file(tmp / "my-world_2025-01-31_18-05-09-3.zip", "zip");
  // The world is what stands before the date tail, so a hyphen in "my-world" is not mistaken for a
  // separator, and the "-3" at the end changes the counter but not the created time.
  auto b = parse_backup_file_name(tmp / "my-world_2025-01-31_18-05-09-3.zip", false);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->world, "my-world");
  EXPECT_EQ(b->counter, 3u);
  EXPECT_EQ(b->created, 1738346709000);
}

// Gives each test an instance "inst" in a fresh temporary folder and helpers to set up its worlds
// and lastBackup. Automatic archives are looked for under backups/auto/inst, next to the
// instance's own folder tree.
class AutoBackup : public ::testing::Test {
 protected:
  // Writing the same "L" again still gives level.dat a new modification time, which is enough for
  // the world to count as changed.
  void world(const std::string& name) { test::write_file(inst_.path() / "saves" / name / "level.dat", "L"); }
  // "<none>": instance.json without the key.
  void last_backup(const std::string& json_value) {
    // The value is pasted in as raw JSON, so a caller can store a number, a fraction such as 1.5
    // or, with its own quotes, a string.
    test::write_file((inst_.path() / "instance.json"), json_value == "<none>"
                                                     ? std::string(R"({"id":"inst"})")
                                                     : R"({"id":"inst","lastBackup":)" + json_value + "}");
  }
  Json stored() { return Json::parse(test::read_file((inst_.path() / "instance.json"))); }
  // The automatic backups folder in name order, without the launcher's record of the newest archives.
  std::vector<std::string> backups() {
    std::vector<std::string> names;
    // This iterator throws when the folder does not exist, so call backups() only after an archive
    // was made or the folder was created by hand.
    for (auto& e : fs::directory_iterator(tmp_ / "backups/auto/inst"))
      if (!e.path().filename().string().starts_with(".ostrel-files-")) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  size_t archives() {
    size_t n = 0;
    std::error_code ec;
    for (fs::directory_iterator it(tmp_ / "backups/auto/inst", ec), end; !ec && it != end; it.increment(ec)) ++n;
    return n;
  }
  // Must stay declared before inst_: members are initialised in order of declaration, and inst_ is
  // built from this folder's path.
  test::TempDir tmp_;
  // Handed down as a launch does: no process-wide game directory is read.
  const InstanceFolder inst_{tmp_.path(), "inst"};
};

// A known policy compares lastBackup with its interval: 23 hours is too recent for "daily", 25
// hours is not, and "weekly" needs more than that but less than 8 days. A value that is negative,
// absent, fractional or not a number counts as no backup yet. Policy names match exactly, so
// "Daily" and "weekly " behave like "launch", which is due even right after a backup.
TEST_F(AutoBackup, IsDueByPolicyAndLastBackup) {
  const int64_t hour = 3'600'000;
  // Taken once before the runs, so a lastBackup written by any of them is at least this value.
  const auto now = static_cast<int64_t>(now_ms());
  struct Case {
    std::string policy, last;
    bool due;
  } cases[] = {
      {"daily", std::to_string(now - 23 * hour), false},
      {"daily", std::to_string(now - 25 * hour), true},
      {"weekly", std::to_string(now - 25 * hour), false},
      {"weekly", std::to_string(now - 8 * 24 * hour), true},
      {"daily", std::to_string(now + 1000 * hour), false},  // the future keeps it from being due
      {"daily", "-5", true},
      {"weekly", "<none>", true},
      {"daily", "1.5", true},
      {"daily", "\"x\"", true},
      {"Daily", std::to_string(now), true},
      {"weekly ", std::to_string(now), true},
      {"launch", std::to_string(now), true},
  };
  for (const auto& c : cases) {
    world("w");  // changed since the last case: an unchanged world is not archived again
    last_backup(c.last);
    auto r = auto_backup_blocking(inst_, c.policy);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(*r, c.due ? 1u : 0u) << c.policy << " " << c.last;
    // A due run moves lastBackup forward, while a run that was not due must leave the old value
    // exactly as it stood.
    if (c.due) { EXPECT_GE(stored()["lastBackup"].get<int64_t>(), now); }
    else EXPECT_EQ(stored().value("lastBackup", Json("<none>")).dump(), c.last);
    // Updating lastBackup rewrites instance.json, and the other keys have to survive that.
    EXPECT_EQ(stored()["id"], "inst");
  }
}

// The "launch" policy is due whatever lastBackup says, so the 0 can only come from finding no
// world: first there is no saves folder, then a folder in it without level.dat. Moving lastBackup
// here would put off the first real backup under a daily or weekly policy.
TEST_F(AutoBackup, NothingToArchiveLeavesLastBackupAlone) {
  last_backup("7");
  EXPECT_EQ(*auto_backup_blocking(inst_, "launch"), 0u);
  test::write_file(inst_.path() / "saves/not-a-world/readme.txt", "x");
  EXPECT_EQ(*auto_backup_blocking(inst_, "launch"), 0u);
  EXPECT_EQ(stored()["lastBackup"], 7);
}

// Six old archives plus the new one make seven for "A B"; keeping five removes January 1 and 2.
// The limit counts each world separately, so the archive of "other" takes no place from them, and
// a file whose name has no date tail is neither counted nor removed.
TEST_F(AutoBackup, KeepsTheFiveNewestArchivesOfEachWorld) {
  world("A B");
  world("other");
  fs::create_directories(tmp_ / "backups/auto/inst");
  for (int i = 0; i < 6; ++i)
    test::write_file(tmp_ / "backups/auto/inst" / ("A_B_2020-01-0" + std::to_string(i + 1) + "_00-00-00.zip"), "old");
  test::write_file(tmp_ / "backups/auto/inst/A_B_notes.zip", "kept: not a backup name");
  auto r = auto_backup_blocking(inst_, "launch");
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, 2u);
  std::vector<std::string> names = backups();
  ASSERT_EQ(names.size(), 7u);  // five of A B, one of other, the foreign file
  // With the two oldest gone, January 3 sorts first. Positions 0 to 4 are the kept archives of "A
  // B", and digits sort before the "n" of "notes".
  EXPECT_EQ(names[0], "A_B_2020-01-03_00-00-00.zip");
  EXPECT_EQ(names[4].substr(0, 6), "A_B_20");
  // Characters 4 to 7 of the name are the year, just after "A_B_".
  EXPECT_NE(names[4].substr(4, 4), "2020");  // the new one is among them
  EXPECT_EQ(names[5], "A_B_notes.zip");
  EXPECT_EQ(names[6].substr(0, 6), "other_");
}

// Sorting by text would go wrong twice. A hyphen sorts before a dot, so "-2.zip" and "-3.zip"
// would look older than the plain name, and "-10" would come before "-9". By date and then counter
// the seven archives run plain, -2, -3, then the second day's plain, -9, -10, then the new one,
// and the first two go.
TEST_F(AutoBackup, PruningOrdersOneSecondsBackupsByTheirCounter) {
  world("w");
  fs::create_directories(tmp_ / "backups/auto/inst");
  for (const char* n : {"w_2020-01-01_00-00-00-3.zip", "w_2020-01-01_00-00-00.zip", "w_2020-01-01_00-00-00-2.zip",
                        "w_2020-01-02_00-00-00.zip", "w_2020-01-02_00-00-00-10.zip", "w_2020-01-02_00-00-00-9.zip"})
    test::write_file(tmp_ / "backups/auto/inst" / n, "old");
  ASSERT_TRUE(auto_backup_blocking(inst_, "launch").ok());
  const auto listed = backups();
  std::set<std::string> names(listed.begin(), listed.end());
  ASSERT_EQ(names.size(), 5u);
  // The two oldest go: the plain name and "-2" of the first day.
  EXPECT_FALSE(names.count("w_2020-01-01_00-00-00.zip"));
  EXPECT_FALSE(names.count("w_2020-01-01_00-00-00-2.zip"));
  EXPECT_TRUE(names.count("w_2020-01-01_00-00-00-3.zip"));
  EXPECT_TRUE(names.count("w_2020-01-02_00-00-00-10.zip"));
}

// The backup before a launch: a world unchanged since its newest automatic
// archive is not archived again; any change to a file's name, size or time,
// or that archive gone, archives it again.
TEST_F(AutoBackup, AnUnchangedWorldIsNotArchivedAgain) {
  // The region file exists before the first run, so later changes to it are measured against a
  // recorded state.
  test::write_file(inst_.path() / "saves/w/region/r.0.0.mca", "region");
  world("w");
  world("other");
  ASSERT_EQ(*auto_backup_blocking(inst_, "launch"), 2u);
  const auto first = backups();
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(*auto_backup_blocking(inst_, "launch"), 0u);
  // Comparing names and not just the number shows that no archive was replaced by a newer one.
  EXPECT_EQ(backups(), first);
  EXPECT_GE(stored()["lastBackup"].get<int64_t>(), 0);

  const fs::path region = inst_.path() / "saves/w/region/r.0.0.mca";
  // The changed time is set explicitly from this value, five seconds ahead, so the difference does
  // not depend on how finely the file system records times.
  const auto time = fs::last_write_time(region);
  // The order of these steps matters: "a file gone" removes the file that "a new file" created,
  // and each step starts from the state the previous one left archived.
  struct Change {
    const char* what;
    std::function<void()> make;
  } changes[] = {
      {"a file's time", [&] { fs::last_write_time(region, time + std::chrono::seconds(5)); }},
      {"a file's size", [&] { test::write_file(region, "region, longer"); }},
      {"a new file", [&] { test::write_file(inst_.path() / "saves/w/data/map_0.dat", "m"); }},
      {"a file gone", [&] { fs::remove(inst_.path() / "saves/w/data/map_0.dat"); }},
      {"its newest archive gone", [&] {
         // backups() returns a finished list, so removing files inside the loop does not disturb
         // the iteration. The prefix picks only the archives of "w"; the ones of "other" stay.
         for (const auto& n : backups())
           if (n.starts_with("w_")) fs::remove(tmp_ / "backups/auto/inst" / n);
       }},
  };
  for (const auto& c : changes) {
    SCOPED_TRACE(c.what);
    c.make();
    // The count is 1 and not 2 because "other" has not changed. The repeat right after must give
    // 0, which shows that the new state was recorded along with the archive.
    EXPECT_EQ(*auto_backup_blocking(inst_, "launch"), 1u);
    EXPECT_EQ(*auto_backup_blocking(inst_, "launch"), 0u);
  }
  // The game's session.lock is no part of the world.
  test::write_file(inst_.path() / "saves/w/session.lock", "x");
  EXPECT_EQ(*auto_backup_blocking(inst_, "launch"), 0u);
}

// Files that hold compressed data already are stored as they are, the rest
// deflated; a restore reads both.
TEST(ZipWorld, CompressedFilesAreStoredAndTheRestDeflated) {
  // The method is chosen by file name, not by contents: all files hold the same run of "a", which
  // would deflate to almost nothing. Upper-case .MCA counts too, "notes.dat.txt" goes by its last
  // extension, and a folder called region.mca does not affect the text file inside it.
  test::TempDir tmp;
  const fs::path w = tmp / "saves/w";
  const std::string text(20000, 'a');
  for (const char* rel : {"level.dat", "level.dat_old", "playerdata/p.dat", "region/r.0.0.mca", "entities/r.0.0.MCA",
                          "poi/c.mcc", "icon.png", "datapacks/pack.zip", "stats/s.json", "data/raids.dat.gz",
                          "mods/x.jar", "region.mca/inner.txt", "notes.dat.txt"})
    test::write_file(w / rel, text);
  auto archive = zip_world(w, tmp / "backups");
  ASSERT_TRUE(archive.ok()) << archive.error();
  int err = 0;
  zip_t* z = zip_open(archive->c_str(), ZIP_RDONLY, &err);
  ASSERT_TRUE(z);
  std::map<std::string, bool> stored;
  for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
    zip_stat_t st;
    ASSERT_EQ(zip_stat_index(z, i, 0, &st), 0);
    std::string name = st.name;
    // Folder entries carry no data, so their method says nothing.
    if (name.back() == '/') continue;
    // Drops the leading "w/", so "w/level.dat" is compared as "level.dat".
    stored[name.substr(2)] = st.comp_method == ZIP_CM_STORE;
    // Every entry reads back whole, whatever its method.
    zip_file_t* f = zip_fopen_index(z, i, 0);
    ASSERT_TRUE(f);
    // One byte more than the text, so an entry that came back too long would read 20001 bytes and
    // fail, where an exact buffer would hide it.
    std::string back(text.size() + 1, '\0');
    EXPECT_EQ(zip_fread(f, back.data(), back.size()), static_cast<zip_int64_t>(text.size())) << name;
    zip_fclose(f);
  }
  // Closes the archive without writing; it was opened for reading, so there is nothing to save.
  zip_discard(z);
  const std::map<std::string, bool> expected = {
      {"level.dat", true},        {"level.dat_old", true},     {"playerdata/p.dat", true},
      {"region/r.0.0.mca", true}, {"entities/r.0.0.MCA", true}, {"poi/c.mcc", true},
      {"icon.png", true},         {"datapacks/pack.zip", true}, {"stats/s.json", false},
      {"data/raids.dat.gz", true}, {"mods/x.jar", true},        {"region.mca/inner.txt", false},
      {"notes.dat.txt", false}};
  EXPECT_EQ(stored, expected);
}

}  // namespace
}  // namespace ostrel
