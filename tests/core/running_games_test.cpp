#include "core/running_games.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/json.h"
#include "platform/process.h"
#include "support/temp_dir.h"
#include "support/wait.h"

namespace ostrel {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// A process that stands for a game another launcher started.
struct OtherGame {
  platform::Child child;
  OtherGame() {
    platform::SpawnOptions o;
    o.argv = {"/bin/sleep", "60"};
    o.capture_output = false;
    child = std::move(platform::spawn(o)).value();
  }
  ~OtherGame() {
    child.kill();
    (void)child.wait();
  }
  int pid() const { return child.pid(); }
  std::string started() const { return platform::process_start_time(child.pid()).value_or("?"); }
};

std::string record(int pid, const std::string& started) {
  return dump_compact(Json{{"pid", pid}, {"started", started}, {"version", "1.20.1"}});
}

// The record the launcher writes for the process, as JSON to change.
Json written_record(int pid) {
  TempDir t;
  write_game_record(t.path(), pid, "1.20.1");
  return Json::parse(test::read_file(t / std::string(kGameRecordName)));
}

// A process started the way an earlier launcher started the game, naming its
// folder among its arguments.
struct EarlierGame {
  platform::Child child;
  explicit EarlierGame(const fs::path& dir) {
    platform::SpawnOptions o;
    o.argv = {"/bin/sh", "-c", "sleep 60; :", "java", "--gameDir", dir.string()};
    o.capture_output = false;
    child = std::move(platform::spawn(o)).value();
    // The spawn returns while the new program's arguments are still being put
    // in place, when the system shows none; a game an earlier launcher
    // started has had them long since.
    const int pid = child.pid();
    EXPECT_TRUE(test::wait_until([pid] {
      auto line = platform::process_command_line(pid);
      return line && !line->empty();
    }));
  }
  ~EarlierGame() {
    child.kill();
    (void)child.wait();
  }
};

// A record counts while its process runs and is the same process, started
// at the recorded time with the recorded command line; anything else in its
// place is stale and goes at the first look.
TEST(GameRecord, LiveOnlyWhileItsOwnProcessRuns) {
  OtherGame game;
  int dead = 0;
  {
    OtherGame gone;
    dead = gone.pid();
  }
  const std::string init_started = platform::process_start_time(1).value_or("");
  Json own = written_record(game.pid());
  Json other_command = own;
  other_command["command"] = written_record(platform::current_pid())["command"];
  Json no_start = own;
  no_start["started"] = "";
  struct Case {
    const char* what;
    std::string text;
    bool live;
  } cases[] = {
      {"its process", own.dump(), true},
      {"a process that ended", record(dead, "whatever"), false},
      {"the id taken by a later process", record(game.pid(), game.started() + "0"), false},
      {"another command line", other_command.dump(), false},
      {"its process without a start time", no_start.dump(), false},
      // A live process that is no game: the system's first one, with its
      // true start time or with none.
      {"pid 1 with its start time", record(1, init_started), false},
      {"pid 1 without a start time", record(1, ""), false},
      // A record of an earlier launcher (no command line kept) whose process
      // does not name this folder.
      {"an earlier record of another process", record(game.pid(), game.started()), false},
      {"no id", R"({"started":"x"})", false},
      {"a negative id", record(-1, ""), false},
      {"an id out of range", R"({"pid":4294967297,"started":""})", false},
      {"not JSON", "{\"pid\":", false},
      {"empty", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir t;
    test::write_file(t / std::string(kGameRecordName), c.text);
    auto r = live_game_record(t.path());
    EXPECT_EQ(r.has_value(), c.live);
    EXPECT_EQ(fs::exists(t / std::string(kGameRecordName)), c.live);
    if (r) {
      EXPECT_EQ(r->pid, game.pid());
      EXPECT_EQ(r->version, "1.20.1");
    }
    // A stale record never stops a start.
    EXPECT_EQ(claim_game_record(t.path()), !c.live);
  }
  TempDir none;
  EXPECT_FALSE(live_game_record(none.path()));
}

// An earlier launcher's record keeps counting while its game runs.
TEST(GameRecord, AnEarlierLaunchersRecordHoldsForItsGame) {
  TempDir t;
  const fs::path inst = t / "instances" / "a";
  fs::create_directories(inst);
  EarlierGame game(inst);
  test::write_file(inst / std::string(kGameRecordName),
                   record(game.child.pid(), platform::process_start_time(game.child.pid()).value_or("?")));
  EXPECT_TRUE(live_game_record(inst));
  EXPECT_FALSE(claim_game_record(inst));
  EXPECT_EQ(live_game_folders(t.path()), std::vector<fs::path>{inst});
}

// A folder under the record's name is no record to any caller, and nothing
// of it is removed.
TEST(GameRecord, AFolderInItsPlaceIsNoRecord) {
  TempDir t;
  App app{App::Parts{}};
  const fs::path inst = t / "instances" / "a";
  const fs::path folder = inst / std::string(kGameRecordName);
  fs::create_directories(folder);
  test::write_file(folder / "note.txt", "mine");
  EXPECT_FALSE(live_game_record(inst));
  EXPECT_FALSE(any_game_running(app, t.path()));
  EXPECT_TRUE(live_game_folders(t.path()).empty());
  EXPECT_TRUE(claim_game_record(inst));
  write_game_record(inst, platform::current_pid(), "1.20.1");
  EXPECT_FALSE(live_game_record(inst));
  EXPECT_TRUE(claim_game_record(inst));
  remove_game_record(inst, platform::current_pid());
  EXPECT_EQ(test::read_file(folder / "note.txt"), "mine");
  // Nothing left beside it either.
  EXPECT_EQ(std::distance(fs::directory_iterator(inst), fs::directory_iterator()), 1);
  // An empty one stays too.
  fs::remove(folder / "note.txt");
  EXPECT_FALSE(live_game_record(inst));
  EXPECT_TRUE(claim_game_record(inst));
  EXPECT_TRUE(fs::is_directory(folder));
}

// A claim is refused over a live record, taken over a stale one, replaced by
// the game's process, and its end removes only a record naming that process.
TEST(GameRecord, ClaimStartAndEnd) {
  TempDir t;
  const fs::path file = t / std::string(kGameRecordName);
  OtherGame other;
  test::write_file(file, written_record(other.pid()).dump());
  EXPECT_FALSE(claim_game_record(t.path()));
  EXPECT_EQ(live_game_record(t.path())->pid, other.pid());

  test::write_file(file, record(other.pid(), "an earlier boot/1"));
  ASSERT_TRUE(claim_game_record(t.path()));
  EXPECT_EQ(live_game_record(t.path())->pid, platform::current_pid());
  EXPECT_FALSE(claim_game_record(t.path()));

  write_game_record(t.path(), other.pid(), "fabric-loader-0.16.9-1.20.1");
  auto r = live_game_record(t.path());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->pid, other.pid());
  EXPECT_EQ(r->version, "fabric-loader-0.16.9-1.20.1");
  remove_game_record(t.path(), platform::current_pid());
  EXPECT_TRUE(fs::exists(file));
  remove_game_record(t.path(), other.pid());
  EXPECT_FALSE(fs::exists(file));
  // Nothing is left beside it.
  EXPECT_TRUE(fs::is_empty(t.path()));
}

// Starts that claim one folder at once: exactly one gets it.
TEST(GameRecord, OneOfManyClaimsAtOnceWins) {
  TempDir t;
  for (int round = 0; round < 20; ++round) {
    std::atomic<int> won{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) threads.emplace_back([&] { won += claim_game_record(t.path()) ? 1 : 0; });
    for (auto& th : threads) th.join();
    EXPECT_EQ(won.load(), 1);
    remove_game_record(t.path(), platform::current_pid());
  }
  EXPECT_TRUE(fs::is_empty(t.path()));
}

// The game folder is busy while any of its instances has a live record;
// stale records of the others are removed on the way.
TEST(GameRecord, GameFolderSeesEveryInstance) {
  TempDir t;
  App app{App::Parts{}};
  const fs::path inst = t / "instances";
  fs::create_directories(inst / "a");
  fs::create_directories(inst / "b");
  fs::create_directories(inst / "c");
  EXPECT_FALSE(any_game_running(app, t.path()));
  test::write_file(inst / "a" / std::string(kGameRecordName), record(999999999, "x"));
  EXPECT_FALSE(any_game_running(app, t.path()));
  EXPECT_FALSE(fs::exists(inst / "a" / std::string(kGameRecordName)));
  {
    OtherGame game;
    test::write_file(inst / "b" / std::string(kGameRecordName), written_record(game.pid()).dump());
    EXPECT_TRUE(any_game_running(app, t.path()));
    EXPECT_EQ(live_game_folders(t.path()), std::vector<fs::path>{inst / "b"});
  }
  EXPECT_FALSE(any_game_running(app, t.path()));
  EXPECT_FALSE(fs::exists(inst / "b" / std::string(kGameRecordName)));
  // A game this process started counts before any record is read.
  app.running_games() = 1;
  EXPECT_TRUE(any_game_running(app, t.path()));
  App other{App::Parts{}};
  EXPECT_FALSE(any_game_running(other, t.path()));
}

}  // namespace
}  // namespace ostrel
