// The fixture game started through the game start with built arguments on the
// real JVM: console batches, snapshot, launch log, statistics, crash reasons.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <set>

#include "console/console.h"
#include "core/instance_json.h"
#include "core/log.h"
#include "core/offline_identity.h"
#include "core/text.h"
#include "game/game_exit.h"
#include "game/game_process.h"
#include "game/launch_args.h"
#include "platform/process.h"
#include "core/running_games.h"
#include "support/run_ostrel.h"
#include "support/temp_dir.h"
#include "support/test_app.h"

namespace ostrel::game {
namespace {
namespace fs = std::filesystem;

// Looked for in the logs, events and console. The token test also looks for its first five
// characters.
constexpr const char* kToken = "tok-SECRET-4f1e9a";

// Captures the launcher's own diagnostic lines for the test's duration.
struct DiagCapture {
  std::FILE* f = std::tmpfile();
  DiagCapture() { set_diag_stream(f); }
  // The stream goes back to stdout before the file is closed, since a line written in between
  // would go to a closed file.
  ~DiagCapture() {
    set_diag_stream(stdout);
    std::fclose(f);
  }
  std::string text() {
    // Flushing and rewinding first makes the lines written so far readable. The read stops at the
    // end of the file, where later lines are added.
    std::fflush(f);
    std::rewind(f);
    std::string s;
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) s.append(buf, n);
    return s;
  }
};

// A launcher app, a temporary game folder and one launch request, enough to start the fixture game
// on a real JVM. Tests change `q` and `account` first, call start(), then exit_event(), and read
// the files and events after that. The order of the fields matters: `game` is built from `dir`,
// and `inst` from `game`.
struct FixtureLaunch {
  test::TestApp t{true};
  test::TempDir dir;
  fs::path game = dir / "mc";
  fs::path inst = game / "instances" / "inst";
  VersionProfile profile;
  platform::Target target = platform::linux_x64_target();
  LaunchRequest q;
  bool account = false;

  FixtureLaunch() {
    rlimit no_core{0, 0};
    // Child processes inherit the limit, so setting it here covers the JVM started later.
    setrlimit(RLIMIT_CORE, &no_core);  // the real JVM crash must not leave a core file
    // The app must hold a Console before a game is started, as snapshot() and the launch look it
    // up there.
    t.app().manage(std::make_shared<Console>());
    fs::create_directories(game / "versions" / "1.20.1");
    // The resolver looks for versions/<id>/<id>.json inside the game folder, so the fixture file
    // is copied into that layout first.
    fs::copy_file(fs::path(OSTREL_FIXTURES) / "versions/1.20.1.json", game / "versions/1.20.1/1.20.1.json");
    profile = *resolve_profile(game, "1.20.1");
    q.instance_id = "inst";
    q.instance_name = "Survival";
    q.username = "Steve";
    q.ram_gb = 1;
  }

  // Builds the real argument list for the fixture game. The mode travels as a Java system
  // property, and a second one names the file where the game writes down the arguments it
  // received.
  std::vector<std::string> arguments(const std::string& mode, std::vector<std::string> extra = {}) {
    // Assigned and not appended, so a second start on the same fixture does not carry over the
    // first one's mode or extras.
    q.jvm_args = {"-Dostrel.fixture=" + mode, "-Dostrel.fixture.args=" + (dir / "args.txt").string()};
    q.jvm_args.insert(q.jvm_args.end(), extra.begin(), extra.end());
    ArgumentInputs in;
    in.profile = &profile;
    in.request = &q;
    // `account` chooses between a licensed identity with the secret token and an offline one,
    // whose id is derived from the name and whose token is "0". start() repeats the same choice,
    // so the flag must be set before it is called.
    in.identity = account ? LaunchIdentity{"Notch", "069a79f444e94726a5befca90e38aaf5", kToken, true}
                          : LaunchIdentity{"Steve", offline_uuid("Steve"), "0", false};
    in.game_dir = game;
    in.instance_dir = inst;
    in.game_assets = game / "assets";
    in.natives_dir = game / "versions/1.20.1/natives";
    in.class_path = OSTREL_FIXTURE_GAME_JAR;
    in.target = &target;
    return build_launch_arguments(in);
  }

  // Returns as soon as the game is started or refused, not when it ends. The Java path can be
  // replaced to make the start fail.
  Result<LaunchResult> start(const std::string& mode, std::vector<std::string> extra = {},
                             fs::path java = OSTREL_JAVA_BIN) {
    GameStart st;
    st.request = &q;
    st.instance_dir = inst;
    st.version_id = profile.id;
    st.java = java;
    // arguments() also writes into `q`, which st.request points to, so the request and the
    // finished list agree when start_game sees them.
    st.args = arguments(mode, std::move(extra));
    st.player_name = account ? "Notch" : "Steve";
    st.account = account;
    st.access_token = account ? kToken : "0";
    return start_game(t.app(), st);
  }

  // The game-exit payload once it arrived.
  Json exit_event() {
    // A timeout is recorded as a failure without stopping the test. The null result then stands in
    // for a payload, so back() is not called on an empty list.
    EXPECT_TRUE(t.wait_for("game-exit"));
    auto ex = t.events("game-exit");
    return ex.empty() ? Json() : ex.back().payload;
  }

  // Every line sent in game-log batches, in order, and the skipped total.
  std::pair<std::vector<Json>, uint64_t> batched_lines() {
    std::vector<Json> lines;
    uint64_t skipped = 0;
    for (auto& e : t.events("game-log")) {
      // The id is checked on each batch here, so the tests that use this function need not repeat
      // it.
      EXPECT_EQ(e.payload["instanceId"], q.instance_id);
      for (auto& l : e.payload["lines"]) lines.push_back(l);
      // Lines left out of the batches are counted, so the lines sent plus this total give the
      // number the game printed.
      skipped += e.payload["skipped"].get<uint64_t>();
    }
    return {lines, skipped};
  }

  std::vector<ConsoleLine> snapshot() { return console_snapshot(t.app().state<Console>(), q.instance_id); }
};

// Follows one successful run through everything it leaves behind: the answer, the events, the
// console, the log, the statistics, the window and the places where the token must not appear.
TEST(GameRun, CleanExitStreamsLogsAndCounts) {
  DiagCapture diag_out;
  FixtureLaunch f;
  f.account = true;
  // This makes the window minimize at the start and come back when the game ends. The window's
  // call list is compared near the end of the test.
  f.q.hide_vizovide = true;
  // Both files exist before the run. The first must keep its unknown key and have its play time
  // added to, the second must be replaced.
  test::write_file(f.inst / "instance.json", R"({"keep":"me","playTime":100})");
  test::write_file(f.inst / "ostrel-launch.log", "old run\n");
  // The counter is compared with its value before the launch and is not assumed to be zero.
  uint64_t before = f.t.app().running_games().load();

  auto r = f.start("ok");
  ASSERT_TRUE(r.ok()) << r.error();
  Json ex = f.exit_event();
  // Read right after the exit event arrived, so the game has to be taken off the count before that
  // event is sent.
  EXPECT_EQ(f.t.app().running_games().load(), before);

  // The answer.
  OrderedJson res = launch_result_json(*r);
  std::string log = (f.inst / "ostrel-launch.log").string();
  EXPECT_EQ(res["mode"], "started");
  EXPECT_EQ(res["title"], "Игра запускается!");
  // The message joins the instance name, the version and the kind of account with the player's
  // name.
  EXPECT_EQ(res["message"], "Survival · 1.20.1 · лицензия, Notch.");
  EXPECT_EQ(res["versionId"], "1.20.1");
  EXPECT_EQ(res["java"], OSTREL_JAVA_BIN);
  EXPECT_GT(res["pid"].get<int64_t>(), 0);
  EXPECT_TRUE(res["javaNote"].is_null());

  // Every batch before the exit, lines in order, both streams.
  auto events = f.t.events();
  ASSERT_FALSE(events.empty());
  // The exit event comes last, so whatever was still waiting in a batch has to be sent before it.
  EXPECT_EQ(events.back().name, "game-exit");
  auto [lines, skipped] = f.batched_lines();
  EXPECT_EQ(skipped, 0u);
  ASSERT_EQ(lines.size(), 3u);
  // Numbering starts at 1 and has no gaps here, as nothing was skipped.
  for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i]["n"], i + 1);
  // stdout and stderr are separate pipes, so the order between a line of one and a line of the
  // other can vary from run to run. The multiset compares the contents without that order.
  std::multiset<std::string> got;
  for (auto& l : lines) got.insert(dump_compact(Json{{"level", l["level"]}, {"text", l["text"]}, {"err", l["err"]}}));
  EXPECT_EQ(got, (std::multiset<std::string>{
                     R"({"err":false,"level":"info","text":"[12:00:00] [main/INFO]: Setting user: fixture"})",
                     R"({"err":true,"level":"warn","text":"[12:00:01] [Render thread/WARN]: fixture warning"})",
                     R"({"err":false,"level":"info","text":"fixture done"})"}));
  // The stored console and the batches must agree line by line, so a window opened late shows what
  // an open one received.
  EXPECT_EQ(Json::parse(write_console_lines(f.snapshot())), Json(lines));

  // The exit event, keys in their order.
  EXPECT_EQ(events.back().raw.substr(0, events.back().raw.find(",\"seconds\"")),
            R"({"instanceId":"inst","instanceName":"Survival","code":0,"crashed":false)");
  EXPECT_EQ(ex["log"], log);
  EXPECT_TRUE(ex["crashReport"].is_null());
  EXPECT_TRUE(ex["reason"].is_null());

  // The launch log holds only this run.
  std::string text = test::read_file(f.inst / "ostrel-launch.log");
  // One newline per line of this run, with no header or trailing text.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3);
  EXPECT_EQ(text.find("old run"), std::string::npos);
  EXPECT_NE(text.find("fixture done\n"), std::string::npos);

  // Statistics, unknown keys kept.
  Json inst = read_instance_object(f.inst / "instance.json");
  EXPECT_EQ(inst["keep"], "me");
  // Play time is added up. A run of 2 seconds on the stored 100 gives 102.
  EXPECT_EQ(inst["playTime"], 100 + ex["seconds"].get<uint64_t>());
  EXPECT_EQ(inst["lastExitCode"], 0);
  EXPECT_TRUE(inst["lastPlayed"].is_number_unsigned());
  // The seeded file had no creation time, so it is filled in along with the statistics.
  EXPECT_TRUE(inst["created"].is_number_unsigned());

  // The window stepped aside and came back.
  EXPECT_EQ(f.t.window().calls(), (std::vector<std::string>{"minimize", "unminimize", "show", "focus"}));

  // The token reached the game through its arguments and nothing else.
  std::string args = test::read_file(f.dir / "args.txt");
  // The fixture writes one argument per line, so the name and the token stand on two lines, one
  // after the other. This proves the token was really in use, which gives the searches for it
  // below their meaning.
  EXPECT_NE(args.find("--accessToken\n" + std::string(kToken) + "\n"), std::string::npos);
  std::string diag_text = diag_out.text();
  EXPECT_NE(diag_text.find("[ostrel] game started, pid " + std::to_string(res["pid"].get<int64_t>()) +
                           ", priority Normal"),
            std::string::npos);
  EXPECT_NE(diag_text.find("[ostrel] game exited with code 0 after "), std::string::npos);
  EXPECT_EQ(diag_text.find(kToken), std::string::npos);
  EXPECT_EQ(text.find(kToken), std::string::npos);
  // The raw text of each event is searched, so the token would be found under any key.
  for (auto& e : events) EXPECT_EQ(e.raw.find(kToken), std::string::npos) << e.name;
  EXPECT_EQ(dump_compact(res).find(kToken), std::string::npos);
}

TEST(GameRun, FloodIsBatchedCappedAndFullyLogged) {
  FixtureLaunch f;
  f.q.instance_id = " spaced ";  // kept exactly as sent for the console and the events
  auto r = f.start("flood");
  ASSERT_TRUE(r.ok()) << r.error();
  Json ex = f.exit_event();
  EXPECT_EQ(ex["code"], 0);

  auto [lines, skipped] = f.batched_lines();
  // Too much output for the window is dropped from the batches but still counted, so both numbers
  // together give all 20000 lines.
  EXPECT_EQ(lines.size() + skipped, 20000u);
  // 400 lines is the most one batch may carry.
  for (auto& e : f.t.events("game-log")) EXPECT_LE(e.payload["lines"].size(), 400u);
  // The numbers must rise, but they may jump: a skipped line keeps its number and leaves a gap.
  for (size_t i = 1; i < lines.size(); ++i) EXPECT_LT(lines[i - 1]["n"], lines[i]["n"]);

  auto snap = f.snapshot();
  // The console keeps the last 5000 lines. After 20000 the oldest one left is 20000 - 5000 + 1 =
  // 15001.
  ASSERT_EQ(snap.size(), 5000u);
  EXPECT_EQ(snap.front().n, 15001u);
  EXPECT_EQ(snap.back().n, 20000u);
  for (const auto& l : snap) {
    EXPECT_EQ(l.text.find('\r'), std::string::npos);
    // The fixture ends this line with bytes that are not valid UTF-8. If the text ended right
    // after the number, those bytes would have been dropped instead of replaced.
    if (l.text.ends_with("line 20000")) ADD_FAILURE() << "line 20000 carries its invalid bytes";
  }
  std::string text = test::read_file(f.inst / "ostrel-launch.log");
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 20000);
  // EF BF BD is the UTF-8 form of the replacement character U+FFFD. Two of them stand here, one
  // for each invalid byte.
  EXPECT_NE(text.find("flood line 1000 \xEF\xBF\xBD\xEF\xBF\xBD\n"), std::string::npos);
  EXPECT_EQ(text.find('\r'), std::string::npos);
}

TEST(GameRun, RingDropsTheFirstOf5001Lines) {
  FixtureLaunch f;
  ASSERT_TRUE(f.start("flood", {"-Dostrel.fixture.lines=5001"}).ok());
  f.exit_event();
  auto snap = f.snapshot();
  ASSERT_EQ(snap.size(), 5000u);
  EXPECT_EQ(snap.front().n, 2u);
  EXPECT_EQ(snap.back().n, 5001u);
}

// How the window's web view paints is set for that process alone: a game the
// launcher starts never gets it, while the rest of the environment reaches it.
TEST(GameRun, TheGameDoesNotInheritTheWebViewPaintSetting) {
  ::setenv(platform::kWebViewPaintVariable, "1", 1);
  ::setenv("OSTREL_GAME_ENV_PROBE", "kept", 1);
  FixtureLaunch f;
  // The fixture prints the state of each variable named in this list. A child's environment is
  // fixed when it is started, so both can be removed again as soon as start() returns.
  auto r = f.start("ok", {std::string("-Dostrel.fixture.env=") + platform::kWebViewPaintVariable + ",OSTREL_GAME_ENV_PROBE"});
  ::unsetenv(platform::kWebViewPaintVariable);
  ::unsetenv("OSTREL_GAME_ENV_PROBE");
  ASSERT_TRUE(r.ok()) << r.error();
  f.exit_event();
  std::set<std::string> texts;
  for (const auto& l : f.snapshot()) texts.insert(l.text);
  // Both checks are needed: the second shows that the game was given the launcher's environment at
  // all, so the first is not true merely because the environment was empty.
  EXPECT_TRUE(texts.count(std::string("env ") + platform::kWebViewPaintVariable + " unset"));
  EXPECT_TRUE(texts.count("env OSTREL_GAME_ENV_PROBE=kept"));
}

TEST(GameRun, CrashReasons) {
  // An ordinary exit keeps its code. Death by a signal is given as -(128 + signal), so the JVM
  // that aborts itself on signal 6 is expected as -134.
  struct Case {
    const char* mode;
    int code;
    const char* title;
    const char* crash_file;  // "crash-reports/…", "hs_err_pid" or ""
    const char* line_has;    // text of the named line, "" for none
  } cases[] = {
      {"exception", 1, "Игра завершилась с ошибкой", "",
       "Exception in thread \"main\" java.lang.IllegalStateException: fixture boom"},
      {"oom", 1, "Игре не хватило памяти", "", "java.lang.OutOfMemoryError"},
      {"crash-report", 255, "Игра упала: Rendering overlay", "crash-reports/crash-2024-01-01_12.00.00-client.txt",
       "java.lang.RuntimeException: fixture render failure"},
      {"jvm-crash", -(128 + SIGABRT), "Сбой виртуальной машины Java", "hs_err_pid",
       "A fatal error has been detected by the Java Runtime Environment"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    FixtureLaunch f;
    // An old crash report of an earlier run is never taken for this one.
    test::write_file(f.inst / "crash-reports/old.txt", "Description: old\n\nold\n");
    // Set back an hour, before this launch began, as it is the file's time that tells an old
    // report from one written by this run.
    fs::last_write_time(f.inst / "crash-reports/old.txt", fs::file_time_type::clock::now() - std::chrono::hours(1));
    ASSERT_TRUE(f.start(c.mode).ok());
    Json ex = f.exit_event();
    EXPECT_EQ(ex["code"], c.code);
    EXPECT_EQ(ex["crashed"], true);
    EXPECT_EQ(ex["reason"]["title"], c.title);
    std::string report = ex["crashReport"].is_null() ? "" : ex["crashReport"].get<std::string>();
    if (std::string(c.crash_file).empty()) {
      EXPECT_EQ(report, "");
    } else {
      // A prefix is enough here, because the JVM's error file carries the process id after
      // "hs_err_pid".
      std::string rel = fs::path(report).lexically_relative(f.inst).string();
      EXPECT_TRUE(rel.starts_with(c.crash_file)) << report;
    }
    auto snap = f.snapshot();
    ASSERT_FALSE(ex["reason"]["line"].is_null());
    // The reason points to a console line by its number, not by its place. The first lines may
    // have been pushed out, so the line is looked up by n.
    uint64_t n = ex["reason"]["line"];
    auto it = std::find_if(snap.begin(), snap.end(), [&](const ConsoleLine& l) { return l.n == n; });
    ASSERT_NE(it, snap.end());
    EXPECT_NE(it->text.find(c.line_has), std::string::npos) << it->text;
    // The detail is the named line itself without the blanks around it, so the window can show the
    // text and jump to the same line.
    EXPECT_EQ(ex["reason"]["detail"], trim_unicode(it->text));
    // The instance file stores the same code as the event, in the negative form too.
    EXPECT_EQ(read_instance_object(f.inst / "instance.json")["lastExitCode"], c.code);
  }
}

// The game prints the token itself (the session line, its arguments, the
// token split over two lines, a line cut inside the token, a crash report):
// the console, the log, the snapshot and the crash reason show it masked.
TEST(GameRun, TheGamesOwnOutputCarriesNoToken) {
  FixtureLaunch f;
  f.account = true;
  ASSERT_TRUE(f.start("session").ok());
  Json ex = f.exit_event();
  ASSERT_EQ(ex["code"], 255);
  const std::string token = kToken;
  const std::string log = test::read_file(f.inst / "ostrel-launch.log");
  // Only the token is replaced. The player's id after it stays readable.
  EXPECT_NE(log.find("(Session ID is token:********:069a79f444e94726a5befca90e38aaf5)"), std::string::npos) << log;
  EXPECT_NE(log.find("--accessToken ******** "), std::string::npos);
  EXPECT_EQ(ex["reason"]["title"], "Игра упала: Session refused");
  // The crash report also contained the token, so this text is masked on its way to the exit event
  // as well.
  EXPECT_EQ(ex["reason"]["detail"], "java.lang.IllegalStateException: session ******** refused");
  // No piece of the token as long as the one a cut line would keep.
  const std::string piece = token.substr(0, 5);
  // The token was split by a line break. Each line holds only a part of it, and each part is
  // masked on its own, which leaves the line break where it was.
  EXPECT_NE(log.find("[12:00:00] [main/INFO]: token ********\n******** end\n"), std::string::npos) << log;
  auto [lines, skipped] = f.batched_lines();
  // A fatal check on the count, so the searches that follow do not pass merely because there were
  // no lines.
  ASSERT_EQ(lines.size(), 5u);
  for (const auto& l : lines) EXPECT_EQ(l["text"].get<std::string>().find(piece), std::string::npos) << l["text"];
  for (const auto& l : f.snapshot()) EXPECT_EQ(l.text.find(piece), std::string::npos) << l.text;
  EXPECT_EQ(log.find(piece), std::string::npos);
  // This covers the exit event too, which carries the crash reason beside the batches.
  for (auto& e : f.t.events()) {
    EXPECT_EQ(e.raw.find(token), std::string::npos) << e.name;
    EXPECT_EQ(e.raw.find(piece), std::string::npos) << e.name;
  }
}

TEST(GameRun, SecondLaunchOfARunningInstanceIsRefused) {
  FixtureLaunch f;
  // Four seconds keep the first game alive while the second start is tried, and still let the test
  // see it end by itself.
  ASSERT_TRUE(f.start("sleep", {"-Dostrel.fixture.ms=4000"}).ok());
  // A running game holds the app open.
  EXPECT_GE(f.t.app().holds(), 1);  // `ostrel invoke` waits for the game
  auto second = f.start("ok");
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error(), "Игра этой установки уже запущена. Закройте её, прежде чем запускать установку снова.");
  EXPECT_EQ(f.exit_event()["code"], 0);
  // The refused start produces no exit event of its own, so the one seen belongs to the first
  // game.
  EXPECT_EQ(f.t.events("game-exit").size(), 1u);
  // Once it has ended the instance starts again, and no record is left.
  EXPECT_TRUE(check_instance_free(f.t.app(), f.inst).ok());
  EXPECT_FALSE(fs::exists(f.inst / std::string(kGameRecordName)));
}

// A game outlives the launcher that started it: a launcher process started
// later finds its record and refuses what would harm it, and once the game
// has ended the record is gone and everything is allowed again.
TEST(GameRun, LaterLauncherProcessSeesTheRunningGame) {
  FixtureLaunch f;
  fs::create_directories(f.dir / "appdata");
  // The later processes get APPDATA from the map below and find the game folder through this link,
  // so they work on the same instance as the game started here.
  fs::create_directory_symlink(f.game, f.dir / "appdata" / ".minecraft");
  fs::create_directories(f.inst / "saves" / "World");
  // This archive is never created. The refusal has to come from the running game before the file
  // matters.
  const std::string backup = (f.game / "backups" / "inst" / "World_2025-01-01_10-00-00.zip").string();
  const std::map<std::string, std::optional<std::string>> env = {
      {"APPDATA", (f.dir / "appdata").string()}, {"XDG_CONFIG_HOME", (f.dir / "cfg").string()}};
  // A minute is longer than all the commands below should need. The test ends the game itself and
  // does not wait for it.
  ASSERT_TRUE(f.start("sleep", {"-Dostrel.fixture.ms=60000"}).ok());
  auto record = live_game_record(f.inst);
  ASSERT_TRUE(record);
  // The record names the game's process, not the launcher's, since it has to stay true after the
  // launcher is gone.
  EXPECT_NE(record->pid, platform::current_pid());
  EXPECT_EQ(record->version, "1.20.1");

  // Each command that would touch files of the running game, with the exact text of its refusal.
  struct Case {
    const char* name;
    std::string args;
    const char* refusal;
  } cases[] = {
      {"launch_minecraft", R"({"version":"Release 1.20.1","instanceId":"inst"})",
       "Игра этой установки уже запущена. Закройте её, прежде чем запускать установку снова."},
      {"delete_instance", R"({"id":"inst"})",
       "Игра этой установки запущена. Закройте её, прежде чем удалять установку."},
      {"rename_instance", R"({"id":"inst","name":"Другое"})",
       "Игра этой установки запущена. Закройте её, прежде чем переименовывать установку."},
      {"restore_world_backup", R"({"instanceId":"inst","path":")" + backup + R"("})",
       "Игра этой установки запущена — закройте игру и повторите"},
      {"delete_world_backup", R"({"instanceId":"inst","path":")" + backup + R"("})",
       "Игра этой установки запущена — закройте игру и повторите"},
      {"repair_instance", R"({"version":"Release 1.20.1"})",
       "Сначала закройте игру: файлы, которые она использует, нельзя заменить."},
      {"change_game_dir", R"({"path":")" + (f.dir / "elsewhere").string() + R"(","mode":"use"})",
       "Сначала закройте игру: папку нельзя менять, пока Minecraft запущен."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each call starts a separate launcher process, which can know of the game only through what
    // is on disk. The refusal is its JSON answer, with exit code 1.
    auto r = test::invoke(c.name, c.args, env);
    EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
    EXPECT_EQ(r.answer(), Json(c.refusal)) << r.err;
  }
  auto running = test::invoke("running_games", std::nullopt, env);
  EXPECT_EQ(running.answer(), Json::array({"inst"})) << running.err;
  EXPECT_TRUE(fs::exists(f.inst / "saves" / "World"));
  // The refused folder change must not have been saved either, so no settings file exists.
  EXPECT_FALSE(fs::exists(f.dir / "cfg" / "zid.uvovadivedarod.ozuviro" / "settings.json"));

  // The game ends without this launcher seeing it (as after a restart): the
  // record names a process that is gone and is stale for the next look.
  ::kill(record->pid, SIGKILL);
  (void)f.exit_event();
  // This launcher removed the record when it saw the game end, so the same content is written back
  // by hand to get a record that names a dead process.
  test::write_file(f.inst / std::string(kGameRecordName),
                   dump_compact(Json{{"pid", record->pid}, {"started", record->started}, {"version", "1.20.1"}}));
  running = test::invoke("running_games", std::nullopt, env);
  EXPECT_EQ(running.answer(), Json::array()) << running.err;
  // Asking for the running games also deletes the stale record, so looking is enough to clear it.
  EXPECT_FALSE(fs::exists(f.inst / std::string(kGameRecordName)));
  // The rename refused above now goes through with the same arguments.
  auto renamed = test::invoke("rename_instance", R"({"id":"inst","name":"Другое"})", env);
  EXPECT_EQ(renamed.exit_code, 0) << renamed.out;
}

// A record naming a live process that is no game of this folder, or a
// folder in the record's place, locks nothing: every caller, in this process
// or another, gives one answer and the launch goes on.
TEST(GameRun, WhatIsNoGameOfTheFolderLocksNothing) {
  // Process 1 is alive, and the first case even gives its true start time. So neither a live pid
  // nor a matching start time is enough: the process must also be a game of this folder.
  struct Case {
    const char* what;
    std::string record;  // empty: a folder of that name
  } cases[] = {
      {"pid 1 with its start time",
       dump_compact(Json{{"pid", 1}, {"started", platform::process_start_time(1).value_or("")}, {"version", "1.20.1"}})},
      {"pid 1 without a start time", dump_compact(Json{{"pid", 1}, {"started", ""}, {"version", "1.20.1"}})},
      {"a folder", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FixtureLaunch f;
    fs::create_directories(f.dir / "appdata");
    fs::create_directory_symlink(f.game, f.dir / "appdata" / ".minecraft");
    const std::map<std::string, std::optional<std::string>> env = {
        {"APPDATA", (f.dir / "appdata").string()}, {"XDG_CONFIG_HOME", (f.dir / "cfg").string()}};
    const fs::path record = f.inst / std::string(kGameRecordName);
    fs::create_directories(f.inst);
    if (c.record.empty()) {
      fs::create_directories(record);
      // A file inside makes the loss visible if the folder were cleared away to make room for a
      // record.
      test::write_file(record / "kept.txt", "the player's");
    } else {
      test::write_file(record, c.record);
    }
    // Asked from a separate process first, then from this one below. Both must come to the same
    // answer.
    auto running = test::invoke("running_games", std::nullopt, env);
    EXPECT_EQ(running.answer(), Json::array()) << running.err;
    EXPECT_TRUE(check_instance_free(f.t.app(), f.inst).ok());
    // The launch must succeed even where a folder holds the record's name and no record file can
    // be put there.
    ASSERT_TRUE(f.start("ok").ok());
    EXPECT_EQ(f.exit_event()["code"], 0);
    // The folder and its file outlast the run. A record file, in contrast, is gone after the exit,
    // the made-up one included.
    if (c.record.empty()) EXPECT_EQ(test::read_file(record / "kept.txt"), "the player's");
    else EXPECT_FALSE(fs::exists(record));
  }
}

TEST(GameRun, MissingJavaFailsAndTouchesNothing) {
  FixtureLaunch f;
  uint64_t before = f.t.app().running_games().load();
  auto r = f.start("ok", {}, "/nonexistent/bin/java");
  ASSERT_FALSE(r.ok());
  // The message gives the path that was tried and the system's own text.
  EXPECT_EQ(r.error(), "Не удалось запустить Java (/nonexistent/bin/java): No such file or directory (os error 2)");
  EXPECT_EQ(f.t.app().running_games().load(), before);
  // No console session may be opened for a game that never ran. The same goes for the log, the
  // statistics and the events checked below.
  EXPECT_TRUE(f.t.app().state<Console>().sessions.empty());
  EXPECT_FALSE(fs::exists(f.inst / "instance.json"));
  EXPECT_FALSE(fs::exists(f.inst / "ostrel-launch.log"));
  EXPECT_TRUE(f.t.events().empty());
  // A failed start gives the instance free again, so the next attempt is not refused as already
  // running.
  EXPECT_TRUE(check_instance_free(f.t.app(), f.inst).ok());
  EXPECT_FALSE(fs::exists(f.inst / std::string(kGameRecordName)));
}

}  // namespace
}  // namespace ostrel::game
