/*
 * Runs the console side of a game launch. start_console_run creates the session, publishes it in
 * Console and starts the threads: readers store lines in the session, the flusher repeatedly takes
 * the pending ones and emits them, and console_snapshot copies the whole ring on request. The
 * threads share the session through a shared_ptr and meet at its mutex; write_launch_log takes no
 * lock itself, so its caller must hold that one. ConsoleRun::finish has to run before a started
 * run is destroyed, because destroying a joinable std::thread terminates the program.
 */
#include "console/console.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>

#include "core/app.h"
#include "core/json_record.h"

namespace ostrel {
namespace {

[[noreturn]] void thread_failed() {
  std::fputs("failed to spawn thread\n", stderr);
  std::abort();
}

template <class F>
std::thread spawn_thread(F&& f) {
  try {
    return std::thread(std::forward<F>(f));
  } catch (...) {
    thread_failed();
  }
}

}  // namespace

void mask_secrets(std::string& text, const std::vector<std::string>& secrets, size_t from, bool cut) {
  constexpr std::string_view kMask = "********";
  for (const std::string& secret : secrets) {
    if (secret.empty()) continue;
    // The search resumes behind the inserted mask, so a secret made of asterisks cannot match its
    // own mask forever.
    for (size_t at = text.find(secret, from); at != std::string::npos; at = text.find(secret, at + kMask.size()))
      text.replace(at, secret.size(), kMask);
    if (!cut) continue;
    // Tries the longest proper start first: with secret "abcdefgh" and text ending in "abc", keep
    // falls from 7 to 3 and those three bytes are masked. The bound text.size() - from keeps text
    // before `from` untouched.
    for (size_t keep = std::min(secret.size() - 1, text.size() - from); keep > 0; --keep)
      if (std::string_view(text).ends_with(std::string_view(secret).substr(0, keep))) {
        text.replace(text.size() - keep, keep, kMask);
        break;
      }
  }
}

namespace {

std::string cut_log_name(const std::filesystem::path& log) { return log.filename().string() + ".1"; }

void write_all(std::FILE* f, std::string_view bytes) { (void)std::fwrite(bytes.data(), 1, bytes.size(), f); }

// The log moves aside whole, so a reader of the file never sees it shrink
// under its position; each piece says where the other one is.
void cut_launch_log(ConsoleSession& s) {
  const std::filesystem::path moved = s.log_path.string() + ".1";
  write_all(s.log, "[Vizovide] Журнал запуска продолжается в " + s.log_path.filename().string() + "\n");
  std::fclose(s.log);
  std::error_code ec;
  std::filesystem::rename(s.log_path, moved, ec);
  // Where it cannot move (a reader holds it on another system) it starts
  // again in place: the bound holds, the lines before are lost.
  s.log = std::fopen(s.log_path.c_str(), "wb");
  // Counts for the new file only; the closing note above went to the old file uncounted, so that
  // file may end slightly past the limit.
  s.log_bytes = 0;
  // Without a file the loop in write_launch_log ends, and the rest of the run is kept in the ring
  // only.
  if (!s.log) return;
  std::setvbuf(s.log, nullptr, _IONBF, 0);
  ++s.log_part;
  std::string head = "[Vizovide] Журнал запуска, часть " + std::to_string(s.log_part) + ": ";
  if (ec) {
    head += "прежние строки этого запуска не сохранены\n";
  } else {
    head += "предыдущая часть — в " + cut_log_name(s.log_path);
    // Part 2 follows part 1, which is still on disk; from part 3 on, the rename has replaced an
    // older piece.
    head += s.log_part > 2 ? ", более ранние не сохранены\n" : "\n";
  }
  write_all(s.log, head);
  s.log_bytes = head.size();
}

}  // namespace

void write_launch_log(ConsoleSession& s, std::string_view bytes) {
  bool fresh = s.log_bytes == 0;  // no line in the file yet
  while (s.log && !bytes.empty()) {
    size_t take = bytes.size();
    if (!s.log_path.empty() && s.log_bytes + take > s.log_limit) {
      // The whole lines that still fit; at least one line in a file.
      const uint64_t room = s.log_limit > s.log_bytes ? s.log_limit - s.log_bytes : 0;
      // With a limit of 100, 90 bytes written and line feeds at 7 and 24, room is 10, the search
      // starts at 9 and finds 7, so 8 bytes go to this file. The next pass finds no line that fits
      // and cuts.
      size_t end = room == 0 ? std::string_view::npos : bytes.rfind('\n', room - 1);
      if (end == std::string_view::npos && !fresh) {
        cut_launch_log(s);
        // log_bytes already counts the heading, so this flag alone tells that no game line is in
        // the file. Without it a line longer than the limit would cut again and again.
        fresh = true;
        continue;
      }
      // Takes the first line even though it exceeds the limit; if no line feed is left, the min
      // makes this the whole remainder.
      take = end == std::string_view::npos ? std::min(bytes.find('\n'), bytes.size() - 1) + 1 : end + 1;
    }
    write_all(s.log, bytes.substr(0, take));
    s.log_bytes += take;
    bytes.remove_prefix(take);
    fresh = false;
  }
}

ConsoleSession::~ConsoleSession() {
  if (log) std::fclose(log);
}

ConsoleLine& ConsoleRing::push() {
  // head_ stays 0 while the ring grows. Once full, the returned slot still holds the oldest line's
  // values, so the caller must set every field.
  if (slots_.size() < kConsoleRing) return slots_.emplace_back();
  ConsoleLine& slot = slots_[head_];
  head_ = (head_ + 1) % kConsoleRing;
  return slot;
}

std::optional<OrderedJson> take_game_log_batch(ConsoleSession& s, const std::string& instance_id) {
  std::vector<ConsoleLine> taken;
  uint64_t skipped;
  {
    std::lock_guard lock(s.mu);
    if (s.pending == 0 && s.skipped == 0) return std::nullopt;
    taken.reserve(s.pending);
    // The pending lines are the newest ones: with 5000 lines and 400 pending, indexes 4600 to 4999
    // are copied.
    for (size_t i = s.lines.size() - s.pending; i < s.lines.size(); ++i) taken.push_back(s.lines[i]);
    s.pending = 0;
    skipped = s.skipped;
    s.skipped = 0;
  }
  // The JSON is built after unlocking: the readers never wait for it.
  return json_record({
      {"instanceId", instance_id},
      {"lines", console_lines_json(taken)},
      {"skipped", skipped},
  });
}

void game_log_flusher(App& app, std::string instance_id, std::shared_ptr<ConsoleSession> session,
                      std::shared_ptr<std::atomic<bool>> stop) {
  for (;;) {
    // Read before the batch is taken. finish sets the flag after the readers have ended, so a pass
    // that sees it set also takes their last lines; reading it afterwards could miss some.
    bool stopping = stop->load();
    if (auto batch = take_game_log_batch(*session, instance_id)) {
      // An exception leaving a thread body would terminate the program.
      try {
        app.emit("game-log", *batch);
      } catch (...) {
        // a lost batch is not counted as skipped
      }
    }
    if (stopping) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

std::vector<ConsoleLine> console_lines_snapshot(ConsoleSession& s) {
  std::lock_guard lock(s.mu);
  std::vector<ConsoleLine> out;
  out.reserve(s.lines.size());
  for (size_t i = 0; i < s.lines.size(); ++i) out.push_back(s.lines[i]);
  return out;
}

OrderedJson console_line_json(const ConsoleLine& line) {
  return json_record({
      {"n", line.n},
      {"level", std::string(line.level)},
      {"text", line.text},
      {"err", line.err},
  });
}

OrderedJson console_lines_json(const std::vector<ConsoleLine>& lines) {
  OrderedJson arr = OrderedJson::array();
  arr.get_ref<OrderedJson::array_t&>().reserve(lines.size());
  for (const auto& l : lines) arr.push_back(console_line_json(l));
  return arr;
}

std::string write_console_lines(const std::vector<ConsoleLine>& lines) { return dump_compact(console_lines_json(lines)); }

std::vector<ConsoleLine> console_snapshot(Console& console, const std::string& instance_id) {
  // Held while the session is copied, so both mutexes are taken here, the console's first.
  std::lock_guard lock(console.mu);
  auto it = console.sessions.find(instance_id);
  if (it == console.sessions.end() || !it->second) return {};
  return console_lines_snapshot(*it->second);
}

void ConsoleRun::finish() {
  // The readers end only when their streams do, so this blocks until then. The joinable checks
  // make a second call harmless.
  for (auto& t : readers)
    if (t.joinable()) t.join();
  if (stop) stop->store(true);
  if (flusher.joinable()) flusher.join();
}

ConsoleRun start_console_run(App& app, Console& console, const std::string& instance_id,
                             const std::filesystem::path& log_path, int out_fd, int err_fd,
                             std::vector<std::string> secrets, uint64_t log_limit) {
  ConsoleRun run;
  // Both pieces of a cut log are of this run only.
  std::error_code ec;
  std::filesystem::remove(log_path.string() + ".1", ec);
  run.session = std::make_shared<ConsoleSession>(std::fopen(log_path.c_str(), "wb"), log_path, log_limit);
  std::erase_if(secrets, [](const std::string& s) { return s.size() < kMinSecretBytes; });
  // Has to come before the readers start, as they use the list without locking.
  run.session->secrets = std::move(secrets);
  {
    std::lock_guard lock(console.mu);
    // Replaces an earlier run's session under this id; threads still holding the old one keep it
    // alive.
    console.sessions[instance_id] = run.session;
  }
  // A negative descriptor means the stream is absent. The reader takes over a present one and
  // closes it.
  if (out_fd >= 0) run.readers.push_back(spawn_thread([fd = out_fd, s = run.session] { game_output_reader(fd, false, s); }));
  if (err_fd >= 0) run.readers.push_back(spawn_thread([fd = err_fd, s = run.session] { game_output_reader(fd, true, s); }));
  run.stop = std::make_shared<std::atomic<bool>>(false);
  // app is captured by reference and must outlive the flusher; the other captures are copies.
  run.flusher = spawn_thread(
      [&app, id = instance_id, s = run.session, stop = run.stop] { game_log_flusher(app, id, s, stop); });
  return run;
}

}  // namespace ostrel
