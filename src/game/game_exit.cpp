/*
 * Sees one game process to its end on its own thread and tells what became of it. watch_game_exit
 * waits for the child, finishes the console, frees the instance, and then fills a GameExitEvent
 * that feeds both instance.json and the interface. A crash is explained from the crash file and
 * the console lines, so the console session is kept until the event has gone out.
 */
#include "game/game_exit.h"

#include "core/fs_util.h"
#include "core/instance_json.h"
#include "core/json_record.h"
#include "core/log.h"
#include "core/text.h"
#include "game/discord.h"
#include "game/game_process.h"
#include "core/running_games.h"

namespace ostrel::game {

OrderedJson game_exit_json(const GameExitEvent& e) {
  return json_record({
      {"instanceId", e.instance_id},
      {"instanceName", e.instance_name},
      {"code", or_null(e.code)},
      {"crashed", e.crashed},
      {"seconds", e.seconds},
      {"log", e.log},
      {"crashReport", or_null(e.crash_report)},
      {"reason", e.reason ? crash_reason_json(*e.reason) : OrderedJson(nullptr)},
  });
}

std::optional<int32_t> exit_code_of(const Result<platform::ExitStatus>& waited) {
  if (!waited) return std::nullopt;
  // Goes through 32 unsigned bits, so a large status wraps to a negative number: 0xC0000005
  // becomes -1073741819.
  if (waited->code) return static_cast<int32_t>(static_cast<uint32_t>(*waited->code));
  return waited->crash_code();
}

void write_exit_statistics(const std::filesystem::path& instance_dir, uint64_t seconds, std::optional<int32_t> code) {
  std::error_code ec;
  std::filesystem::create_directories(instance_dir, ec);
  if (ec) return;
  (void)update_instance_json(instance_dir / "instance.json", [&](Json& o) {
    uint64_t stored = 0;
    if (auto it = o.find("playTime"); it != o.end() && it->is_number_integer()) {
      if (it->is_number_unsigned()) stored = it->get<uint64_t>();
      else if (it->get<int64_t>() >= 0) stored = static_cast<uint64_t>(it->get<int64_t>());
    }
    // A stored 3600 and a run of 90 seconds give 3690; a stored text or negative number gives 90.
    o["playTime"] = stored + seconds;
    o["lastExitCode"] = or_null<Json>(code);
  });
}

void watch_game_exit(App& app, GameRun run) {
  auto waited = run.child.wait();
  // Taken before the console is finished, so that time spent there is not counted as play.
  auto ended = std::chrono::steady_clock::now();
  app.running_games().fetch_sub(1);

  run.console.finish();
  // Freed before the event goes out, so a listener that starts the instance again at once is not
  // refused.
  release_instance_run(app, run.instance_dir, run.child.pid());

  GameExitEvent e;
  e.instance_id = run.instance_id;
  e.instance_name = run.instance_name;
  e.code = exit_code_of(waited);
  e.seconds = static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(ended - run.started).count());
  e.log = run.log_path;
  write_exit_statistics(run.instance_dir, e.seconds, e.code);
  // No code at all, as after a failed wait, counts as a crash too.
  e.crashed = !e.code || *e.code != 0;

  if (e.crashed) {
    std::optional<std::string> content;
    if (auto file = find_crash_file(run.instance_dir, run.start_time)) {
      e.crash_report = path_text(*file);
      // If the file cannot be read or is not UTF-8, its path is still reported and the reason is
      // chosen without its text.
      if (auto text = read_file(*file); text && is_valid_utf8(*text)) {
        // A crash report lists the game's arguments.
        mask_secrets(*text, run.console.session->secrets);
        content = std::move(*text);
      }
    }
    e.reason = choose_crash_reason(console_lines_snapshot(*run.console.session), content);
  }

  diag("game exited " + (e.code ? "with code " + std::to_string(*e.code) : std::string("without a code")) + " after " +
       std::to_string(e.seconds) + "s");
  if (waited && waited->signal) diag("game " + waited->describe());

  if (run.discord) start_clear_discord_presence();
  if (run.hide_vizovide)
    if (Window* w = app.main_window()) {
      w->unminimize();
      w->show();
      w->focus();
    }
  // An exception leaving a thread body would end the whole program, and the hold below would not
  // be released in order.
  try {
    app.emit("game-exit", game_exit_json(e));
  } catch (...) {
  }
  run.console = {};
  // Last, because the program may end once the hold is gone.
  run.hold.release();
}

}  // namespace ostrel::game
