/*
 * Runs an installer as a child process and turns its output into a log, progress and a failure
 * text. The calling thread drains standard output into the log and InstallerProgress, while a
 * second thread drains standard error into the same log; both cut their bytes with a LineSplitter.
 * With a timeout set, a watchdog thread kills a child that overruns it. Once standard output has
 * ended, the calling thread polls for the exit, joins the threads and only then judges the result.
 */
#include "loaders/installer_run.h"

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "core/fs_util.h"
#include "core/progress.h"
#include "core/text.h"
#include "platform/process.h"

namespace ostrel::loaders {

namespace fs = std::filesystem;

namespace {

constexpr size_t kChunk = 8 * 1024;
// The number of recent non-empty lines that failure_line can search.
constexpr size_t kWindow = 6;

// Both output streams write whole lines into one log.
class SharedLog {
 public:
  // Takes over an open, non-null file and closes it at the end; copying is deleted because two
  // owners would close it twice.
  explicit SharedLog(std::FILE* f) : f_(f) {}
  ~SharedLog() { std::fclose(f_); }
  SharedLog(const SharedLog&) = delete;
  SharedLog& operator=(const SharedLog&) = delete;
  // Write errors are ignored: the log is for the player, the run goes on.
  void write_line(std::string_view line) {
    // The lock spans the text, its newline and the flush, so lines of the two streams cannot mix.
    // The flush after each line keeps the log current while the installer still runs.
    std::lock_guard lk(mu_);
    std::fwrite(line.data(), 1, line.size(), f_);
    std::fputc('\n', f_);
    std::fflush(f_);
  }

 private:
  std::mutex mu_;
  std::FILE* f_;
};

// Reads the stream to its end whatever it carries, so the child never blocks on a full pipe.
void drain(int fd, LineSplitter& lines) {
  char buf[kChunk];
  for (;;) {
    long n = platform::read_some(fd, buf, sizeof buf);
    // End of stream and a read error both end the loop; the unfinished last line is then handed
    // on, and the descriptor, owned by this function, is closed.
    if (n <= 0) break;
    lines.feed(std::string_view(buf, static_cast<size_t>(n)));
  }
  lines.finish();
  platform::close_fd(fd);
}

bool contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

// What the installers print after every failed run, whatever the cause.
constexpr std::string_view kClosingLine = "There was an error during installation";
// The second line of a failed processor's message.
constexpr std::string_view kSeeLog = "See log for more details.";

// A line of a Java stack trace, as trimmed: "at …", "... 3 more", "Caused by" stays.
bool stack_frame(std::string_view t) { return t.starts_with("at ") || (t.starts_with("... ") && t.ends_with(" more")); }

// Whole minutes are shown as minutes, anything else as seconds rounded up: 600000 ms gives "10
// мин", 90000 gives "90 с" and 1500 gives "2 с".
std::string describe_limit(std::chrono::milliseconds limit) {
  auto ms = limit.count();
  if (ms >= 60000 && ms % 60000 == 0) return std::to_string(ms / 60000) + " мин";
  return std::to_string((ms + 999) / 1000) + " с";
}

}  // namespace

// Lines may span several chunks, as pending_ keeps the unfinished part between calls. With a limit
// of 4, "abcdef\n" is handed on as "abcd" and "ef". The limit must be above zero, or the loop
// would make no headway.
void LineSplitter::feed(std::string_view chunk) {
  while (!chunk.empty()) {
    size_t nl = chunk.find('\n');
    size_t take = nl == std::string_view::npos ? chunk.size() : nl;
    // pending_ never grows past max_, so this cannot wrap around. A line of exactly max_ bytes
    // stays whole if its newline comes next.
    size_t room = max_ - pending_.size();
    if (take > room) {
      pending_.append(chunk.substr(0, room));
      chunk.remove_prefix(room);
      emit();
      continue;
    }
    pending_.append(chunk.substr(0, take));
    if (nl == std::string_view::npos) return;
    chunk.remove_prefix(take + 1);
    emit();
  }
}

void LineSplitter::finish() {
  // Nothing pending means the stream ended with a newline, so no extra empty line is made.
  if (!pending_.empty()) emit();
}

void LineSplitter::emit() {
  // The view points into pending_, which is cleared right after the sink returns; a sink must copy
  // what it wants to keep.
  std::string_view line = pending_;
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  sink_(line);
  pending_.clear();
}

InstallerProgress::InstallerProgress(ProgressReporter& progress, std::string name, uint64_t expected_libraries,
                                     uint64_t expected_processors)
    : progress_(progress),
      name_(std::move(name)),
      expected_libraries_(expected_libraries),
      expected_processors_(expected_processors) {}

// Libraries move the bar from 6 to 10 percent and processors from 10 to 16. With 20 of 40
// libraries the bar stands at 8, which is also the fixed value when no count is expected.
void InstallerProgress::line(std::string_view text) {
  const std::string t = trim_unicode(text);
  const bool considering = t.rfind("Considering library", 0) == 0;
  if (considering || t.rfind("Downloading library", 0) == 0) {
    // Only "Considering" lines count; a "Downloading" line merely repeats the report, so one
    // library is not counted twice.
    if (considering) ++libraries_;
    const uint64_t k = libraries_, e = expected_libraries_;
    double percent = 8;
    // More libraries than expected hold the bar at 10, while the text raises its total: 45 seen
    // against 40 expected reads 45/45.
    if (e > 0) percent = 6 + 4 * std::min(static_cast<double>(k) / static_cast<double>(e), 1.0);
    progress_.emit_throttled("loader",
                             "Скачивание библиотек " + name_ + " (" + std::to_string(k) + "/" +
                                 std::to_string(std::max(k, e)) + ")…",
                             percent, k, e, false);
  } else if (t == "Building Processors") {
    // Lines of "=====" count as processors only after this one.
    processor_phase_ = true;
  } else if (processor_phase_ && t.rfind("=====", 0) == 0) {
    ++processors_;
    // The total is at least p, which is already 1 or more, so the division is defined and the
    // share stays within 1. The third of 6 processors gives 13 percent.
    const uint64_t p = processors_, m = std::max(p, expected_processors_);
    progress_.emit_throttled("loader",
                             "Запуск процессоров " + name_ + " (" + std::to_string(p) + "/" + std::to_string(m) + ")…",
                             10 + 6 * static_cast<double>(p) / static_cast<double>(m), p, m, true);
  }
  // Each line is noted as a possible cause before it enters the window. The closing line freezes
  // the cause known so far, so later output cannot replace it.
  if (!t.empty()) {
    // The cause may lie further back than the window reaches, behind a long stack trace.
    if (t == kClosingLine) cause_at_close_ = last_cause_;
    else if (!stack_frame(t) && t != kSeeLog) last_cause_ = t;
    window_.push_back(t);
    if (window_.size() > kWindow) window_.pop_front();
  }
}

// Searches from the newest line back. The clipped words match "Error" as well as "error". The
// closing line matches too, so it is swapped for the stored cause if there is one.
std::optional<std::string> InstallerProgress::failure_line() const {
  for (auto it = window_.rbegin(); it != window_.rend(); ++it)
    if (contains(*it, "rror") || contains(*it, "xception") || contains(*it, "ailed")) {
      if (*it == kClosingLine && cause_at_close_) return cause_at_close_;
      return *it;
    }
  if (window_.empty()) return std::nullopt;
  return window_.back();
}

Status run_loader_installer(const InstallerRun& run, ProgressReporter& progress) {
  const std::string log_text = path_text(run.log);
  // The log comes first: a started installer is never left without its reader.
  std::FILE* f = std::fopen(run.log.c_str(), "wb");
  if (!f) return fail(io_error_text(run.log, errno));
  SharedLog log(f);

  platform::SpawnOptions opts;
  opts.argv = {run.java.string(), "-jar", run.jar.string(), "--installClient", run.game_dir.string()};
  // Files the installer writes to its working folder land beside the jar; a bare jar name has no
  // parent, so the game folder is used.
  opts.cwd = run.jar.has_parent_path() ? run.jar.parent_path() : run.game_dir;
  auto spawned = platform::spawn(opts);
  // No thread has been started yet, so returning here leaves nothing to join.
  if (!spawned) return spawned.prefixed("Не удалось запустить установщик " + run.name + ": ");
  platform::Child child = std::move(spawned).value();
  const int out_fd = child.take_stdout();
  const int err_fd = child.take_stderr();

  // Standard error needs its own thread: if the streams were read in turn, the child could block
  // on a full error pipe while this side waited on the other.
  std::thread reader([&log, err_fd] {
    LineSplitter lines([&log](std::string_view line) { log.write_line(utf8_lossy(line)); });
    drain(err_fd, lines);
  });

  // The child is killed and reaped under one lock, so a kill never meets a reaped pid.
  std::mutex child_mu;
  std::condition_variable stop_cv;
  bool stop = false, exited = false, timed_out = false;
  std::thread watchdog;
  if (run.timeout.count() > 0) {
    watchdog = std::thread([&] {
      std::unique_lock lk(child_mu);
      // Waiting releases child_mu, so the poll below can take it. True means the run ended in
      // time; false means the limit passed with stop unset.
      if (stop_cv.wait_for(lk, run.timeout, [&] { return stop; })) return;
      if (!exited) {
        child.kill();
        timed_out = true;
      }
    });
  }

  InstallerProgress lines_progress(progress, run.name, run.expected_libraries, run.expected_processors);
  {
    LineSplitter lines([&](std::string_view line) {
      std::string text = utf8_lossy(line);
      log.write_line(text);
      lines_progress.line(text);
    });
    drain(out_fd, lines);
  }

  // The output may end before the process does; poll so the watchdog can still act.
  Result<platform::ExitStatus> status = fail("");
  // A poll has three outcomes: an error, an empty value while the child still runs, or its exit
  // status.
  for (;;) {
    {
      std::lock_guard lk(child_mu);
      auto polled = child.try_wait();
      if (!polled) {
        // With no way to learn the status, the child is stopped and the poll's error becomes the
        // result.
        child.kill();
        status = std::move(polled).take_error();
        exited = true;
      } else if (*polled) {
        status = **polled;
        exited = true;
      }
      if (exited) {
        // Set under the mutex the watchdog waits with, so the wake-up cannot be missed.
        stop = true;
        break;
      }
    }
    // The sleep is outside the lock, which leaves the watchdog room to act.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Without this wake-up the join would last until the full timeout had passed.
  stop_cv.notify_all();
  if (watchdog.joinable()) watchdog.join();
  // The reader uses `log`, so it must finish before that object is destroyed.
  reader.join();

  if (!status) return std::move(status).take_error();
  // Tested before the exit status, because a killed child would otherwise be reported as an
  // ordinary failure. The flag needs no lock now that the watchdog is joined.
  if (timed_out)
    return fail("Установщик " + run.name + " не завершился за " + describe_limit(run.timeout) +
                " и был остановлен. Журнал: " + log_text);
  if (status->success()) return {};
  const int code = status->code ? *status->code : status->crash_code();
  auto hint = lines_progress.failure_line();
  return fail("Установщик " + run.name + " завершился с ошибкой (код " + std::to_string(code) + ")" +
              (hint ? ": " + *hint : std::string()) + ". Журнал: " + log_text);
}

}  // namespace ostrel::loaders
