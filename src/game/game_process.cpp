/*
 * Starts a game as a child process and keeps a second one out of the same instance folder. A
 * folder is guarded by two marks: a key in the Console's running set, under its mutex, for this
 * process, and a game record in the folder for other launcher processes. start_game claims both,
 * spawns Java, puts the child's pid into the record and hands the run to a detached watcher
 * thread, which releases both marks when the game ends. If the spawn fails, start_game releases
 * them itself.
 */
#include "game/game_process.h"

#include <cstdio>
#include <cstdlib>
#include <set>
#include <thread>

#include "console/console.h"
#include "core/instance_json.h"
#include "core/log.h"
#include "core/progress.h"
#include "core/text.h"
#include "game/discord.h"
#include "game/game_exit.h"
#include "game/launch_args.h"
#include "core/running_games.h"

namespace ostrel::game {
namespace {

// Check, claim and release must all build the key here, so that "x/./a" and "x/a" meet as one. The
// work is on the text alone; links are not followed.
std::string run_key(const std::filesystem::path& instance_dir) {
  return instance_dir.lexically_normal().string();
}

}  // namespace

platform::ProcessPriority process_priority(Priority p) {
  switch (p) {
    case Priority::High: return platform::ProcessPriority::High;
    case Priority::Realtime: return platform::ProcessPriority::Highest;
    default: return platform::ProcessPriority::Normal;
  }
}

static const char* kAlreadyRunning =
    "Игра этой установки уже запущена. Закройте её, прежде чем запускать установку снова.";

// Only looks and marks nothing, so another start may still come in between; claim_instance_run has
// the final word.
Status check_instance_free(App& app, const std::filesystem::path& instance_dir) {
  {
    Console& c = app.state<Console>();
    std::lock_guard lock(c.mu);
    if (c.running.count(run_key(instance_dir))) return fail(kAlreadyRunning);
  }
  // A game another launcher process started (or one that ended while the game went on).
  if (live_game_record(instance_dir)) return fail(kAlreadyRunning);
  return {};
}

Status claim_instance_run(App& app, const std::filesystem::path& instance_dir) {
  Console& c = app.state<Console>();
  {
    std::lock_guard lock(c.mu);
    // The insert is test and mark in one step under the lock, so of two threads starting the same
    // folder only one goes on.
    if (!c.running.insert(run_key(instance_dir)).second) return fail(kAlreadyRunning);
  }
  std::error_code ec;
  // The record is kept in the folder, so the folder has to exist first.
  std::filesystem::create_directories(instance_dir, ec);
  if (!claim_game_record(instance_dir)) {
    std::lock_guard lock(c.mu);
    // Takes back this call's own key; left in place, it would make this process refuse the folder
    // although no game of its own runs there.
    c.running.erase(run_key(instance_dir));
    return fail(kAlreadyRunning);
  }
  return {};
}

void release_instance_run(App& app, const std::filesystem::path& instance_dir, int pid) {
  // The record goes before the key: while the key stands, no other start in this process can claim
  // the folder and write a record of its own.
  remove_game_record(instance_dir, pid);
  Console& c = app.state<Console>();
  std::lock_guard lock(c.mu);
  c.running.erase(run_key(instance_dir));
}

std::vector<std::string> running_instance_ids(App& app, const std::filesystem::path& game) {
  const std::filesystem::path instances = (game / "instances").lexically_normal();
  std::set<std::string> ids;
  {
    Console& c = app.state<Console>();
    std::lock_guard lock(c.mu);
    for (const auto& key : c.running) {
      std::filesystem::path dir(key);
      // Only folders directly under "instances" count: "instances/abc" gives "abc", a deeper or
      // outside folder gives nothing.
      if (dir.parent_path() == instances) ids.insert(path_text(dir.filename()));
    }
  }
  // A game started here can turn up in both sources; the set keeps its id once and sorts the
  // result.
  for (const auto& dir : live_game_folders(game)) ids.insert(path_text(dir.filename()));
  return {ids.begin(), ids.end()};
}

Result<LaunchResult> start_game(App& app, const GameStart& start) {
  const LaunchRequest& request = *start.request;
  const std::filesystem::path& instance_dir = start.instance_dir;
  // The claim makes the working directory, which must exist for the child to start in it.
  OSTREL_CHECK(claim_instance_run(app, instance_dir));

  platform::SpawnOptions opts;
  opts.argv.push_back(start.java.string());
  opts.argv.insert(opts.argv.end(), start.args.begin(), start.args.end());
  opts.cwd = instance_dir;
  opts.new_session = true;
  opts.priority = process_priority(request.priority);
  auto spawned = platform::spawn(opts);
  if (!spawned) {
    // Without a pid the release names this process, which is what the record holds until the
    // game's pid is written.
    release_instance_run(app, instance_dir);
    return spawned.prefixed("Не удалось запустить Java (" + path_text(start.java) + "): ");
  }
  platform::Child child = std::move(spawned).value();
  // Two clocks for two uses: the steady one measures play time, untouched by changes of the system
  // time, and the file clock is handed to the search for a crash file.
  auto started = std::chrono::steady_clock::now();
  auto start_time = std::filesystem::file_time_type::clock::now();
  if (child.priority_note()) diag(*child.priority_note());

  std::filesystem::path log = instance_dir / "ostrel-launch.log";
  ConsoleRun console =
      start_console_run(app, app.state<Console>(), request.instance_id, log, child.take_stdout(), child.take_stderr(),
                        {start.access_token});

  // Read now, because child is moved into the run below while the pid is still needed for the
  // result.
  int pid = child.pid();
  // From here the record names the game instead of the launcher, so it still holds if the launcher
  // ends first. The release must then be given this pid.
  write_game_record(instance_dir, pid, start.version_id);
  app.running_games().fetch_add(1);
  diag("game started, pid " + std::to_string(pid) + ", priority " + std::string(priority_name(request.priority)));
  diag("command line: " + masked_command_line(path_text(start.java), start.args, start.access_token));

  {
    std::error_code ec;
    std::filesystem::create_directories(instance_dir, ec);
    if (!ec) (void)update_instance_json(instance_dir / "instance.json", [](Json& o) { o["lastPlayed"] = now_ms(); });
  }

  if (start.progress) {
    start.progress->emit("done", "Игра запущена", 100, 0, 0);
  } else {
    ProgressReporter(app, "download-progress").emit("done", "Игра запущена", 100, 0, 0);
  }

  if (request.hide_vizovide)
    if (Window* w = app.main_window()) w->minimize();
  if (request.discord) start_discord_presence(request.instance_name, start.version_id, now_ms());

  GameRun run;
  run.child = std::move(child);
  run.console = std::move(console);
  run.started = started;
  run.start_time = start_time;
  run.instance_id = request.instance_id;
  run.instance_name = request.instance_name;
  run.instance_dir = instance_dir;
  run.log_path = path_text(log);
  run.discord = request.discord;
  run.hide_vizovide = request.hide_vizovide;
  // Taken before the thread exists, so there is no moment when the game runs and nothing keeps the
  // program alive for its exit.
  run.hold = app.hold();
  try {
    std::thread([&app, r = std::move(run)]() mutable { watch_game_exit(app, std::move(r)); }).detach();
  } catch (...) {
    // The run was already moved into the failed thread's closure. With no watcher, nobody would
    // wait for the game or release its folder, so the program stops here.
    std::fputs("failed to spawn thread\n", stderr);
    std::abort();
  }

  LaunchResult res;
  // The player reads the instance, its version as the page labels it and the
  // account; the log's place is in the console and in the log itself.
  const std::string& version = request.version.empty() ? start.version_id : request.version;
  // For example "Survival · 1.20.1 · офлайн, Steve." The two notes are joined on with no space
  // between, so they must bring their own.
  res.message = request.instance_name + " · " + version + " · " + (start.account ? "лицензия," : "офлайн,") + " " +
                start.player_name + "." + start.backup_note + start.skin_note;
  diag("launch log: " + path_text(log));
  res.version_id = start.version_id;
  res.java = path_text(start.java);
  res.pid = pid;
  res.java_note = start.java_note;
  return res;
}

}  // namespace ostrel::game
