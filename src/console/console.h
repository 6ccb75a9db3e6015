// The game console: every line a running game prints, classified, written to
// the instance's launch log, kept in a ring of recent lines for the snapshot
// and pushed to the interface as `game-log` batches.
#pragma once
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "console/classify.h"
#include "console/reader.h"
#include "core/json.h"

namespace ostrel {

class App;

struct ConsoleLine {
  uint64_t n = 0;
  std::string_view level;  // one of the static level names
  std::string text;
  bool err = false;
};

inline constexpr size_t kConsoleRing = 5000;
inline constexpr size_t kBatchLines = 400;
// What the console keeps of one line; the rest of a longer line is dropped.
inline constexpr size_t kMaxLineBytes = 64 * 1024;

// The newest lines of a run, oldest first. Once full, a new line takes the
// slot of the oldest one, text buffer included, so a busy game costs no
// allocation per line.
class ConsoleRing {
 public:
  size_t size() const { return slots_.size(); }
  const ConsoleLine& operator[](size_t i) const { return slots_[(head_ + i) % slots_.size()]; }
  // The slot of a new line at the newest end.
  ConsoleLine& push();

 private:
  std::vector<ConsoleLine> slots_;
  size_t head_ = 0;  // slot of the oldest line once the ring is full
};

// How large the launch log grows before its lines move to "<log>.1" (an
// older one replaced) and a new file starts: a chatty game's hour stays on disk
// as its latest lines.
inline constexpr uint64_t kLaunchLogLimit = uint64_t{128} << 20;

// One run of one instance; every field behind `mu`.
struct ConsoleSession {
  std::mutex mu;
  std::FILE* log = nullptr;  // ostrel-launch.log, absent when it could not be opened
  std::filesystem::path log_path;  // where `log` is; empty: the log is never cut
  uint64_t log_limit = kLaunchLogLimit;
  uint64_t log_bytes = 0;  // written to the current file
  int log_part = 1;        // the current file's part of this run's log
  ConsoleRing lines;
  // How many of the newest lines the flusher has not taken yet. Only one
  // batch-full is ever sent, so older ones go to `skipped` at once; and as a
  // batch is smaller than the ring, the pending lines are always in `lines`.
  size_t pending = 0;
  std::string_view last_level;
  uint64_t counter = 0;
  uint64_t skipped = 0;
  // Replaced by "********" in every line before it is stored or logged; set
  // before the readers start and never changed, so read without the lock.
  std::vector<std::string> secrets;

  ConsoleSession() = default;
  // The log is unbuffered: the reader hands it all the lines of one read at
  // once, which a buffer would only copy and split into several writes.
  explicit ConsoleSession(std::FILE* f, std::filesystem::path path = {}, uint64_t limit = kLaunchLogLimit)
      : log(f), log_path(std::move(path)), log_limit(limit) {
    if (log) std::setvbuf(log, nullptr, _IONBF, 0);
  }
  ConsoleSession(const ConsoleSession&) = delete;
  ConsoleSession& operator=(const ConsoleSession&) = delete;
  ~ConsoleSession();
};
static_assert(kBatchLines <= kConsoleRing);

struct Console {
  std::mutex mu;  // taken before a session's own mutex, never after
  std::map<std::string, std::shared_ptr<ConsoleSession>> sessions;
  // Instance folders whose game runs or is being started: a second launch of
  // one folder would truncate the first run's log and take its console.
  std::set<std::string> running;
};

// Thread body: sends pending lines as `game-log` every 100 ms until `stop` is seen.
void game_log_flusher(App& app, std::string instance_id, std::shared_ptr<ConsoleSession> session,
                      std::shared_ptr<std::atomic<bool>> stop);

// One pass of the flusher: the batch to send, or nothing.
std::optional<OrderedJson> take_game_log_batch(ConsoleSession& s, const std::string& instance_id);

std::vector<ConsoleLine> console_lines_snapshot(ConsoleSession& s);
OrderedJson console_line_json(const ConsoleLine& line);
OrderedJson console_lines_json(const std::vector<ConsoleLine>& lines);
std::string write_console_lines(const std::vector<ConsoleLine>& lines);

// The lines of the instance's current session (empty when it has none).
std::vector<ConsoleLine> console_snapshot(Console& console, const std::string& instance_id);

// A run's console threads, ended by the exit watcher in this order.
struct ConsoleRun {
  std::shared_ptr<ConsoleSession> session;
  std::vector<std::thread> readers;
  std::thread flusher;
  std::shared_ptr<std::atomic<bool>> stop;
  // Joins the readers, sets the stop flag, joins the flusher.
  void finish();
};

// Every secret in text[from…] replaced by "********". The game may print its
// own arguments (old clients print the session line, loaders and crash dumps
// the whole command). `cut`: the text was cut at a limit, so it may end inside
// a secret; that start goes too.
void mask_secrets(std::string& text, const std::vector<std::string>& secrets, size_t from = 0, bool cut = false);

// Shorter texts are no credential ("0" stands for none) and are not masked.
inline constexpr size_t kMinSecretBytes = 8;

// Writes a batch of lines to the session's log (locked), cutting it first
// when the batch would take it past its limit.
void write_launch_log(ConsoleSession& s, std::string_view bytes);

// Set-up of a run: opens (truncates) the launch log, removes an earlier
// run's "<log>.1", puts a new session under the instance id, starts a reader
// for each present descriptor (standard output first) and the flusher. `secrets` (the launch's tokens) never reach
// the console, the log or the snapshot.
ConsoleRun start_console_run(App& app, Console& console, const std::string& instance_id,
                             const std::filesystem::path& log_path, int out_fd, int err_fd,
                             std::vector<std::string> secrets = {}, uint64_t log_limit = kLaunchLogLimit);

}  // namespace ostrel
