// Child processes: the game, the loader installers and the Java probes.
// A child never inherits the launcher's descriptors beyond its three standard
// streams; its standard input is the null device and its two outputs are pipes
// the caller reads (or run_capture drains).
#pragma once
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"

namespace ostrel::platform {

// How WebKit paints, set by the window for its web view's process, which
// inherits the launcher's environment: no child started by spawn() gets it (a
// game is no web page).
inline constexpr const char* kWebViewPaintVariable = "WEBKIT_SKIA_ENABLE_CPU_RENDERING";

// How a child ended. Exactly one of `code` and `signal` is set after a
// successful wait.
struct ExitStatus {
  std::optional<int> code;    // the exit status the program returned
  std::optional<int> signal;  // the signal that killed it
  // A code for the interface and instance.json: the exit status, or for a
  // death by signal 128 + signal negated (SIGSEGV gives -139), so a killed
  // game always reads as a crash.
  int crash_code() const;
  bool success() const { return code && *code == 0; }
  std::string describe() const;  // "exit code 1", "killed by signal 11 (SIGSEGV)"
};

// Scheduling preference of a child; mapped to nice values (0, -5, -10).
// A raise the system refuses leaves the child at normal priority; real-time
// scheduling is never used.
enum class ProcessPriority { Normal, High, Highest };

struct SpawnOptions {
  std::vector<std::string> argv;           // argv[0] is the program (path or name found on PATH)
  std::optional<std::filesystem::path> cwd;
  std::vector<std::pair<std::string, std::string>> env_add;  // added to / replacing the inherited environment
  bool new_session = false;                // own session: terminal signals do not reach it
  ProcessPriority priority = ProcessPriority::Normal;
  bool capture_output = true;              // false: both outputs go to the null device
};

// A started child. Move-only; destroying it closes the pipe ends still held
// but neither waits for nor kills the child.
class Child {
 public:
  Child() = default;
  Child(Child&& o) noexcept;
  Child& operator=(Child&& o) noexcept;
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child();

  int pid() const { return pid_; }
  // Read end of standard output, -1 when absent or taken.
  int stdout_fd() const { return out_; }
  // Hands the read end over to the caller, who then closes it.
  int take_stdout();
  int take_stderr();

  // Blocks until the child ends (retrying interruptions); fails only when
  // the child cannot be waited for (already reaped, no such child).
  Result<ExitStatus> wait();
  // Nothing while it still runs.
  Result<std::optional<ExitStatus>> try_wait();
  // Sends SIGKILL (TerminateProcess on Windows); harmless after it ended.
  void kill();

  // Set when the requested priority could not be applied (the child then
  // runs at normal priority); the caller logs it.
  const std::optional<std::string>& priority_note() const { return priority_note_; }

 private:
  friend Result<Child> spawn(const SpawnOptions& opts);
  int pid_ = -1;
  int out_ = -1;
  int err_ = -1;
  bool reaped_ = false;
  std::optional<std::string> priority_note_;
  void close_fds();
};

// Starts the child. The error text is the system's ("No such file or
// directory (os error 2)"), suitable after "Не удалось запустить …: ".
Result<Child> spawn(const SpawnOptions& opts);

struct Captured {
  ExitStatus status;
  std::string out;
  std::string err;
  bool timed_out = false;  // killed after the time limit
};

// Runs the program to its end, reading both outputs fully so a chatty child
// never blocks on a full pipe; past `timeout` the child is killed and waited
// for (timed_out set). Fails only when it cannot be started or waited for.
Result<Captured> run_capture(const std::vector<std::string>& argv,
                             std::chrono::milliseconds timeout,
                             const std::optional<std::filesystem::path>& cwd = std::nullopt);

// Reads from a descriptor, retrying interruptions: bytes read, 0 at the end,
// -1 on another failure.
long read_some(int fd, char* buf, std::size_t len);
void close_fd(int fd);
// Asks for a pipe buffer of about `bytes`, so a writer keeps going while its
// reader waits for a processor; where the system refuses, the pipe stays as it is.
// Gives the buffer it has then (0 when unknown).
std::size_t widen_pipe(int fd, std::size_t bytes);

// The launcher's own process id.
int current_pid();
// Whether a process with this id runs now (one of another user counts as running).
bool process_alive(int pid);
// When the process with this id started, as a text equal for the same process
// and different for a later one given the same id (ids are reused); nothing
// when no such process runs or it cannot be told.
std::optional<std::string> process_start_time(int pid);
// The command line of the process with this id, its arguments each followed
// by a NUL byte as the system keeps them; nothing when no such process runs
// or it cannot be read.
std::optional<std::string> process_command_line(int pid);

}  // namespace ostrel::platform
