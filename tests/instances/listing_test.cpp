/*
 * Checks the two ways of looking at the instances folder. list_instance_summaries returns only
 * instances with a readable instance.json and a version, sorted and with counts of mods and
 * worlds; enumerate_instances returns usable folders, even without that file, and puts the shared
 * game folder first. Most tests write small folders through the fixture and compare both results
 * or one of them. The last two run the program itself, which also covers the JSON it prints and
 * files that would block a careless reader.
 */
#include "instances/listing.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "core/game_dir.h"
#include "core/instance_paths.h"
#include "instance_fixture.h"
#include "support/run_ostrel.h"

namespace fs = std::filesystem;

namespace ostrel::instances {
namespace {

using Listing = test::GameDirTest;

// Keeps the order of the list, which is what the sorting test compares.
std::vector<std::string> ids(const std::vector<InstanceSummary>& list) {
  std::vector<std::string> out;
  for (const auto& s : list) out.push_back(s.id);
  return out;
}

// Returns null when the id is absent. The pointer leads into the list that was passed in, so that
// list has to outlive it.
const InstanceSummary* find(const std::vector<InstanceSummary>& list, const std::string& id) {
  for (const auto& s : list)
    if (s.id == id) return &s;
  return nullptr;
}

TEST_F(Listing, NoInstancesFolderGivesOnlyTheSharedFolder) {
  EXPECT_TRUE(list_instance_summaries(game_dir()).empty());
  auto all = enumerate_instances(game_dir());
  ASSERT_EQ(all.size(), 1u);
  // The shared folder is recognised by its empty id and is present even when there are no
  // instances at all.
  EXPECT_EQ(all[0].id, "");
  EXPECT_EQ(all[0].name, "Общая папка .minecraft");
  EXPECT_EQ(all[0].path, game());
}

TEST_F(Listing, UnusableFoldersAreEnumeratedButNotListed) {
  // The version decides whether a folder is listed: "blankver" and "nover" have names and still
  // stay out. Enumeration needs no version but uses the name if it can read one, and otherwise the
  // folder name.
  struct Case {
    std::string folder;
    std::optional<std::string> json;  // nothing: no instance.json
    bool listed;
    std::string display;  // name in enumerate_instances
  } cases[] = {
      {"nojson", std::nullopt, false, "nojson"},
      {"broken", "{not json", false, "broken"},
      {"array", R"([{"version":"Release 1.20.1"}])", false, "array"},
      {"blankver", R"({"name":"X","version":"   "})", false, "X"},
      {"nover", R"({"name":"Y"})", false, "Y"},
      {"blankname", R"({"name":"  ","version":"Release 1.20.1"})", true, "  "},
      {"emptyname", R"({"name":"","version":"Release 1.20.1"})", true, "emptyname"},
      {"ok", R"({"name":"Мой мир","version":"Fabric 1.21.1"})", true, "Мой мир"},
  };
  // All folders are created before either list is taken, so one broken instance.json would also
  // show if it disturbed its neighbours.
  for (const auto& c : cases) {
    fs::create_directories(inst(c.folder));
    if (c.json) put(c.folder, "instance.json", *c.json);
  }
  auto list = list_instance_summaries(game_dir());
  auto all = enumerate_instances(game_dir());
  for (const auto& c : cases) {
    const InstanceSummary* s = find(list, c.folder);
    EXPECT_EQ(s != nullptr, c.listed) << c.folder;
    auto e = std::find_if(all.begin(), all.end(), [&](const InstanceFolder& f) { return f.id == c.folder; });
    ASSERT_NE(e, all.end()) << c.folder;
    EXPECT_EQ(e->name, c.display) << c.folder;
    EXPECT_EQ(e->path, inst(c.folder));
  }
  // A blank name falls back to the folder name in the listing only.
  EXPECT_EQ(find(list, "blankname")->name, "blankname");
  EXPECT_EQ(find(list, "ok")->name, "Мой мир");
}

// Folders of the launcher's own making are neither instances nor places of
// worlds: one an import is still filling (or a killed one left), and the
// ".ostrel-" ones; an import that wrote its instance.json is an instance.
TEST_F(Listing, FoldersOfUnfinishedImportsAreNeitherListedNorEnumerated) {
  const std::string ok = R"({"name":"N","version":"Release 1.20.1"})";
  // The marker alone hides a folder (m100), but not once instance.json is there (m200). The
  // ".ostrel-" prefix hides it even with a valid file and no marker. With neither marker nor file,
  // m300 is an ordinary folder: enumerated, but not listed.
  struct Case {
    std::string folder;
    bool marker;
    std::optional<std::string> json;
    bool listed, enumerated;
  } cases[] = {
      {"m100", true, std::nullopt, false, false},
      {"m200", true, ok, true, true},
      {".ostrel-import-1", false, ok, false, false},
      {"m300", false, std::nullopt, false, true},
  };
  for (const auto& c : cases) {
    // Every folder gets a world, so those left out are not left out for being empty.
    put(c.folder, "saves/w/level.dat", "L");
    if (c.marker) put(c.folder, std::string(kImportMarkerName), "");
    if (c.json) put(c.folder, "instance.json", *c.json);
  }
  auto list = list_instance_summaries(game_dir());
  auto all = enumerate_instances(game_dir());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    EXPECT_EQ(find(list, c.folder) != nullptr, c.listed);
    EXPECT_EQ(std::any_of(all.begin(), all.end(), [&](const InstanceFolder& f) { return f.path == inst(c.folder); }),
              c.enumerated);
  }
}

TEST_F(Listing, NumbersAreReadStrictly) {
  // Each value is wrong in its own way: a fraction, a number in quotes, a negative play time, and
  // 2^64-1, which does not fit a signed 64-bit number. They are dropped one by one without losing
  // the instance. Only the exit code may be negative.
  put_json("a", Json::parse(R"({"version":"Release 1.20.1","created":1.5,"lastPlayed":"123",
      "playTime":-5,"lastBackup":18446744073709551615,"lastExitCode":-1})"));
  put_json("b", Json::parse(R"({"version":"Release 1.20.1","created":1700000000000,"lastPlayed":1700000001000,
      "playTime":3600,"lastBackup":1700000002000,"lastExitCode":0})"));
  auto list = list_instance_summaries(game_dir());
  const auto* a = find(list, "a");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->created, std::nullopt);
  EXPECT_EQ(a->last_played, std::nullopt);
  // Play time has no "unknown" state, so an unusable value becomes 0 where the dates become empty.
  EXPECT_EQ(a->play_time, 0u);
  EXPECT_EQ(a->last_backup, std::nullopt);
  EXPECT_EQ(a->last_exit_code, -1);
  const auto* b = find(list, "b");
  ASSERT_TRUE(b);
  EXPECT_EQ(b->created, 1700000000000);
  EXPECT_EQ(b->last_played, 1700000001000);
  EXPECT_EQ(b->play_time, 3600u);
  EXPECT_EQ(b->last_backup, 1700000002000);
  EXPECT_EQ(b->last_exit_code, 0);
}

TEST_F(Listing, SortsByLastPlayedThenCreated) {
  struct Inst {
    const char* id;
    Json last_played;
    Json created;
  } all[] = {
      {"old", nullptr, 100},
      {"zero", 0, 300},  // 0 ties with never played
      {"new", nullptr, 200},
      {"played", 50, 1},
      {"later", 60, nullptr},
  };
  for (const auto& i : all) {
    Json j = {{"version", "Release 1.20.1"}, {"created", i.created}};
    // A null last_played leaves the key out entirely, while a null created is written as JSON
    // null.
    if (!i.last_played.is_null()) j["lastPlayed"] = i.last_played;
    put_json(i.id, j);
  }
  // "later" (60) and "played" (50) lead, although "played" has the oldest creation time. The other
  // three count as 0 and are ordered by creation, newest first: 300, 200, 100.
  EXPECT_EQ(ids(list_instance_summaries(game_dir())), (std::vector<std::string>{"later", "played", "zero", "new", "old"}));
}

TEST_F(Listing, CountsModsWorldsAndFindsTheIcon) {
  put_json("a", {{"version", "Release 1.20.1"}});
  // Two mods count: a.jar and B.JAR, as the ending is matched in any letter case. The disabled
  // one, the zip and the folder e.jar do not.
  for (const char* f : {"mods/a.jar", "mods/B.JAR", "mods/c.jar.disabled", "mods/d.zip", "saves/plain.txt",
                        "saves/w1/level.dat", "icon.gif"})
    put("a", f);
  fs::create_directories(inst("a") / "mods/e.jar");
  // A world is any folder in saves, even one without level.dat, so w1 and w2 make two and
  // plain.txt is passed over.
  fs::create_directories(inst("a") / "saves/w2");
  fs::create_directories(inst("a") / "icon.png");  // a folder is no icon
  put("a", "icon.jpg");
  auto s = list_instance_summaries(game_dir()).at(0);
  EXPECT_EQ(s.mods, 2u);
  EXPECT_EQ(s.worlds, 2u);
  // icon.gif is present too, but the jpg is chosen. Once a webp is added, it wins over the jpg.
  EXPECT_EQ(s.icon, (inst("a") / "icon.jpg").string());

  put("a", "icon.webp");
  EXPECT_EQ(list_instance_summaries(game_dir()).at(0).icon, (inst("a") / "icon.webp").string());
}

TEST_F(Listing, PackText) {
  // The text is the name, followed by a space and the version if there is one. Without a string as
  // name there is no text at all, and a version that is a number is dropped, not converted.
  struct Case {
    Json pack;
    std::optional<std::string> text;
  } cases[] = {
      {{{"name", "Pack"}, {"version", "1.2"}}, "Pack 1.2"},
      {{{"name", "Pack"}, {"version", 3}}, "Pack"},
      {{{"name", "Pack"}}, "Pack"},
      {{{"version", "1.2"}}, std::nullopt},
      {{{"name", 5}, {"version", "1.2"}}, std::nullopt},
      {"Pack 1.2", std::nullopt},
  };
  for (const auto& c : cases) {
    put_json("a", {{"version", "Release 1.20.1"}, {"pack", c.pack}});
    EXPECT_EQ(list_instance_summaries(game_dir()).at(0).pack, c.text) << c.pack.dump();
  }
}

TEST_F(Listing, SummaryKeepsEveryKeyInOrder) {
  put("a", "instance.json",
      R"({"version":"Fabric 1.21.1","name":"A","loaderVersion":" ","launch":{"ramGb":4,"custom":true},"x":1})");
  put("b", "instance.json", R"({"version":"Release 1.20.1","loaderVersion":"0.16.5","created":5})");
  // "b" comes first because it has a creation time and neither was ever played. Missing values are
  // written as null so that each summary has the same keys, a blank loader version counts as
  // missing, and the unknown "x" is not passed on.
  auto list = serialize_instance_summaries(list_instance_summaries(game_dir()));
  EXPECT_EQ(dump_compact(list),
            R"([{"id":"b","name":"b","version":"Release 1.20.1","created":5,"lastPlayed":null,"playTime":0,)"
            R"("lastBackup":null,"lastExitCode":null,"mods":0,"worlds":0,"icon":null,"pack":null,)"
            R"("loaderVersion":"0.16.5","launch":null},)"
            R"({"id":"a","name":"A","version":"Fabric 1.21.1","created":null,"lastPlayed":null,"playTime":0,)"
            R"("lastBackup":null,"lastExitCode":null,"mods":0,"worlds":0,"icon":null,"pack":null,)"
            R"("loaderVersion":null,"launch":{"custom":true,"ramGb":4}}])");
}

TEST_F(Listing, EnumeratesFoldersInByteOrder) {
  // Upper case sorts before lower case in byte order, so "A" precedes "a". The loose file is no
  // folder and is skipped.
  for (const char* id : {"b", "A", "a"}) fs::create_directories(inst(id));
  test::write_file(game() / "instances" / "loose.txt", "");
  auto all = enumerate_instances(game_dir());
  std::vector<std::string> got;
  for (const auto& f : all) got.push_back(f.id);
  EXPECT_EQ(got, (std::vector<std::string>{"", "A", "a", "b"}));
}

TEST_F(Listing, ThroughTheProgram) {
  put_json("a", {{"version", "Release 1.20.1"}, {"name", "A"}, {"lastPlayed", 7}});
  put("a", "mods/x.jar");
  auto r = test::invoke("list_instances", std::nullopt, env());
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // Only the first line of the output is compared, since the answer is printed on one line.
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')),
            R"([{"id":"a","name":"A","version":"Release 1.20.1","created":null,"lastPlayed":7,"playTime":0,)"
            R"("lastBackup":null,"lastExitCode":null,"mods":1,"worlds":0,"icon":null,"pack":null,)"
            R"("loaderVersion":null,"launch":null}])");
}

// Pipes, devices and links in every file the listings read: each command
// answers (a hang runs into the time limit) and passes over what is no file.
TEST_F(Listing, PipesAndDevicesNeverHangTheCommands) {
  put_json("good", {{"version", "Release 1.20.1"}, {"name", "Good"}});
  put("good", "screenshots/a.png", "img");
  put("good", "mods/a.jar", "jar");
  // Opening a pipe for reading normally waits until someone writes to it, and nobody does here. A
  // command that opens one without checking its type would hang.
  auto fifo = [](const fs::path& p) {
    fs::create_directories(p.parent_path());
    ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0) << p;
  };
  fifo(inst("good") / "screenshots/pipe.png");
  fifo(inst("good") / "mods/pipe.jar");
  fifo(inst("good") / "pipe");
  // /dev/zero never ends, so reading it whole would not finish either. It is reached through
  // links, which means the target's type has to be checked.
  fs::create_symlink("/dev/zero", inst("good") / "screenshots/zero.png");
  fs::create_symlink("/dev/zero", inst("good") / "zero.bin");
  // Here the instance.json itself is the pipe, and in "zero" the endless device. Neither folder
  // may be listed or hold up the listing of "good".
  fifo(inst("fifo") / "instance.json");
  fs::create_directories(inst("zero"));
  fs::create_symlink("/dev/zero", inst("zero") / "instance.json");
  // env() points XDG_CONFIG_HOME at this cfg folder, so the program finds pipes in place of its
  // own settings and accounts too.
  const fs::path settings = tmp_ / "cfg" / kAppIdentifier / "settings.json";
  fifo(settings);
  fifo(settings.parent_path() / "accounts.dat");

  // The duplicate command stands last on purpose: its copy would appear as a second instance in
  // the checks before it.
  struct Case {
    const char* command;
    std::optional<std::string> args;
    std::function<void(const Json&)> check;
  } cases[] = {
      {"list_instances", std::nullopt,
       [](const Json& a) {
         std::vector<std::string> got;
         for (const auto& s : a) got.push_back(s["id"].get<std::string>());
         EXPECT_EQ(got, std::vector<std::string>{"good"});
       }},
      {"list_screenshots", std::nullopt,
       [](const Json& a) {
         std::vector<std::string> got;
         for (const auto& s : a) got.push_back(s["name"].get<std::string>());
         EXPECT_EQ(got, std::vector<std::string>{"a.png"});
       }},
      {"list_mods", R"({"instanceId":"good"})",
       [](const Json& a) {
         std::vector<std::string> got;
         for (const auto& m : a) got.push_back(m["file"].get<std::string>());
         EXPECT_EQ(got, std::vector<std::string>{"a.jar"});
       }},
      {"list_accounts", std::nullopt, [](const Json& a) { EXPECT_EQ(a, Json::array()); }},
      {"duplicate_instance", R"({"id":"good","name":"Copy"})",
       [&](const Json& a) {
         ASSERT_TRUE(a.is_string());
         const fs::path copy = inst(a.get<std::string>());
         EXPECT_EQ(test::read_file(copy / "screenshots/a.png"), "img");
         EXPECT_EQ(test::read_file(copy / "mods/a.jar"), "jar");
         // The entry itself is examined, so a pipe or link that was recreated in the copy is
         // caught as well, and checking does not open it.
         for (const char* left_out : {"pipe", "zero.bin", "mods/pipe.jar", "screenshots/pipe.png", "screenshots/zero.png"})
           EXPECT_FALSE(fs::exists(fs::symlink_status(copy / left_out))) << left_out;
       }},
  };
  for (const auto& c : cases) {
    auto r = test::invoke(c.command, c.args, env(), 20);
    // Stops at the first failing command, because the check below needs a proper answer to look
    // into.
    ASSERT_EQ(r.exit_code, 0) << c.command << ": " << r.err;
    c.check(r.answer());
  }
  // The pipe in the settings' place is left as it is.
  EXPECT_TRUE(fs::is_fifo(settings));
}

}  // namespace
}  // namespace ostrel::instances
