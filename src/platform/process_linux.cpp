/*
 * Starts, watches and ends child processes, and looks up other processes by id. spawn prepares
 * arguments, environment and pipes, starts the program with posix_spawnp, and returns a Child that
 * owns the pipes' read ends and the duty to wait. run_capture builds on it: it drains both pipes
 * under a deadline, then polls for the exit and kills the child when time runs out. The raw wait
 * status goes through decode into an ExitStatus, which gives the crash code and the text. The
 * process lookups read /proc and need no Child.
 */
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <algorithm>
#include <chrono>
#include <thread>
#include <map>
#include <optional>

#include "platform/platform.h"
#include "platform/process.h"

extern char** environ;

namespace ostrel::platform {
namespace {

int nice_of(ProcessPriority p) {
  switch (p) {
    case ProcessPriority::High: return -5;
    case ProcessPriority::Highest: return -10;
    default: return 0;
  }
}

const char* signal_name(int sig) {
  switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGABRT: return "SIGABRT";
    case SIGKILL: return "SIGKILL";
    case SIGTERM: return "SIGTERM";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGINT: return "SIGINT";
    case SIGHUP: return "SIGHUP";
    case SIGPIPE: return "SIGPIPE";
    // Null makes describe() print the number alone, without a name in parentheses.
    default: return nullptr;
  }
}

// Splits a waitpid status into its parts: a normal exit fills code, a death by signal fills
// signal. Another status is kept raw in code, so one of the two is set in each case.
ExitStatus decode(int st) {
  ExitStatus s;
  if (WIFEXITED(st)) s.code = WEXITSTATUS(st);
  else if (WIFSIGNALED(st)) s.signal = WTERMSIG(st);
  else s.code = st;
  return s;
}

// Sets the calling thread's nice value for as long as it lives: a child
// started from the thread starts with it. Linux keeps the value per thread,
// so the rest of the launcher is not touched.
class ThreadNice {
 public:
  explicit ThreadNice(int value) {
    // Normal priority needs no system call, so it can neither fail nor leave a note.
    if (value == 0) return;
    tid_ = static_cast<id_t>(::syscall(SYS_gettid));
    // -1 is also a valid nice value, so errno is cleared first and checked afterwards to tell it
    // from a failure.
    errno = 0;
    old_ = ::getpriority(PRIO_PROCESS, tid_);
    if (old_ == -1 && errno != 0) {
      error_ = errno;
      return;
    }
    // A refusal is only recorded: the thread keeps its old value, and the child starts with that
    // one.
    if (::setpriority(PRIO_PROCESS, tid_, value) != 0) error_ = errno;
    else changed_ = true;
  }
  ~ThreadNice() {
    // Lowering one's own priority back is always allowed.
    if (changed_) (void)::setpriority(PRIO_PROCESS, tid_, old_);
  }
  ThreadNice(const ThreadNice&) = delete;
  ThreadNice& operator=(const ThreadNice&) = delete;
  std::optional<int> error() const { return error_; }

 private:
  id_t tid_ = 0;
  int old_ = 0;
  // Set only after a successful change, so the destructor does not write back a value that was
  // never replaced.
  bool changed_ = false;
  std::optional<int> error_;
};

}  // namespace

int ExitStatus::crash_code() const {
  if (code) return *code;
  if (signal) return -(128 + *signal);
  // Reached only by a status nobody filled in, such as a default-made one.
  return -1;
}

std::string ExitStatus::describe() const {
  if (code) return "exit code " + std::to_string(*code);
  if (signal) {
    std::string s = "killed by signal " + std::to_string(*signal);
    if (const char* n = signal_name(*signal)) s += std::string(" (") + n + ")";
    return s;
  }
  return "unknown";
}

Child::Child(Child&& o) noexcept
    : pid_(std::exchange(o.pid_, -1)),
      out_(std::exchange(o.out_, -1)),
      err_(std::exchange(o.err_, -1)),
      reaped_(std::exchange(o.reaped_, true)),
      priority_note_(std::move(o.priority_note_)) {}

// Closes this object's own pipe ends before taking over the other's. The child held until now is
// neither killed nor waited for, so its id is lost here. The source is left with pid -1 and marked
// reaped, which makes its wait() fail and its kill() do nothing.
Child& Child::operator=(Child&& o) noexcept {
  if (this != &o) {
    close_fds();
    pid_ = std::exchange(o.pid_, -1);
    out_ = std::exchange(o.out_, -1);
    err_ = std::exchange(o.err_, -1);
    reaped_ = std::exchange(o.reaped_, true);
    priority_note_ = std::move(o.priority_note_);
  }
  return *this;
}

Child::~Child() { close_fds(); }

void Child::close_fds() {
  // The field is set to -1 as its descriptor is closed, so running this twice closes nothing
  // twice. Ends handed out by take_stdout or take_stderr are already -1 here and stay with the
  // caller.
  close_fd(std::exchange(out_, -1));
  close_fd(std::exchange(err_, -1));
}

int Child::take_stdout() { return std::exchange(out_, -1); }
int Child::take_stderr() { return std::exchange(err_, -1); }

Result<ExitStatus> Child::wait() {
  if (pid_ <= 0 || reaped_) return fail("no child to wait for");
  int st = 0;
  pid_t r;
  do r = ::waitpid(pid_, &st, 0); while (r < 0 && errno == EINTR);
  if (r < 0) return fail(os_error_text(errno));
  // A successful waitpid frees the id for reuse, so from here on wait and try_wait refuse and kill
  // sends nothing.
  reaped_ = true;
  return decode(st);
}

Result<std::optional<ExitStatus>> Child::try_wait() {
  if (pid_ <= 0 || reaped_) return fail("no child to wait for");
  int st = 0;
  pid_t r;
  do r = ::waitpid(pid_, &st, WNOHANG); while (r < 0 && errno == EINTR);
  if (r < 0) return fail(os_error_text(errno));
  // With WNOHANG, 0 means the child still runs; reaped_ stays false so that it can be asked again.
  if (r == 0) return std::optional<ExitStatus>{};
  reaped_ = true;
  return std::optional<ExitStatus>{decode(st)};
}

void Child::kill() {
  // An ended child keeps its id until it is waited for, so before reaping the signal cannot hit a
  // stranger. Afterwards the id may belong to another process, hence the check.
  if (pid_ > 0 && !reaped_) ::kill(pid_, SIGKILL);
}

Result<Child> spawn(const SpawnOptions& opts) {
  // An empty program name is reported like a missing file, before any descriptor is opened.
  if (opts.argv.empty() || opts.argv[0].empty()) return fail(os_error_text(ENOENT));

  // Everything the child needs is prepared before it starts.
  std::vector<std::string> args = opts.argv;
  std::vector<char*> argv;
  // argv points into the strings of args, so args must neither change nor go away before
  // posix_spawnp has returned.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::vector<std::string> env_store;
  std::vector<char*> envp;
  {
    // The map gives each added name one entry and lets the loop below drop the inherited variable
    // of the same name. With PATH=/a inherited and PATH=/b added, the child sees only PATH=/b.
    std::map<std::string, std::string> add(opts.env_add.begin(), opts.env_add.end());
    for (char** e = environ; e && *e; ++e) {
      std::string_view kv(*e);
      auto eq = kv.find('=');
      // An entry without '=' gives npos, and the whole entry then serves as the key.
      std::string key(kv.substr(0, eq));
      if (add.count(key) || key == kWebViewPaintVariable) continue;
      env_store.emplace_back(kv);
    }
    for (auto& [k, v] : add) env_store.push_back(k + "=" + v);
    // The pointers are taken only once env_store is complete: growing the vector moves its strings
    // and would leave earlier pointers dangling.
    for (auto& e : env_store) envp.push_back(e.data());
    envp.push_back(nullptr);
  }
  // posix_spawnp searches PATH only for a bare name, like a shell.
  std::string cwd = opts.cwd ? opts.cwd->string() : std::string();
  int nice_value = nice_of(opts.priority);

  int out[2] = {-1, -1}, err[2] = {-1, -1};
  // Sets each end to -1 as it closes it, so it works after a half-finished setup, such as a first
  // pipe made and a second refused.
  auto close_all = [&] {
    for (int* p : {out, err})
      for (int i = 0; i < 2; ++i) close_fd(std::exchange(p[i], -1));
  };
  // O_CLOEXEC keeps these descriptors out of programs that other threads start meanwhile.
  if (opts.capture_output && (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0)) {
    int e = errno;
    close_all();
    return fail(os_error_text(e));
  }
  int devnull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (devnull < 0) {
    int e = errno;
    close_all();
    return fail(os_error_text(e));
  }

  // posix_spawn, not fork: the child shares the launcher's memory until it
  // executes the program, so nothing of a large process is copied, and an
  // error of any step before or at the exec comes back as the result.
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  const int o = opts.capture_output ? out[1] : devnull;
  const int e = opts.capture_output ? err[1] : devnull;
  // The copies made by dup2 do not carry the close-on-exec flag, so streams 0, 1 and 2 survive the
  // exec. The actions run in the order they are added: closing from 3 up must come after the
  // copies, whose sources it closes.
  posix_spawn_file_actions_adddup2(&actions, devnull, 0);
  posix_spawn_file_actions_adddup2(&actions, o, 1);
  posix_spawn_file_actions_adddup2(&actions, e, 2);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  // Default signal handling for the program, whatever the launcher changed.
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  // A signal the launcher ignores would stay ignored across the exec; these three go back to their
  // default action.
  for (int sig : {SIGPIPE, SIGINT, SIGTERM}) sigaddset(&defaults, sig);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (opts.new_session) flags |= POSIX_SPAWN_SETSID;
  posix_spawnattr_setflags(&attr, flags);

  pid_t pid = -1;
  std::optional<int> prio_errno;
  int rc;
  {
    // The scope ends right after the spawn, so this thread runs at the raised priority only while
    // the child is created and inherits it.
    ThreadNice nice(nice_value);
    prio_errno = nice.error();
    rc = ::posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), envp.data());
  }
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  ::close(devnull);
  // The write ends must be closed here: while the launcher held one, reading the pipe would not
  // reach its end even after the child had gone. Without captured output they are -1 and nothing
  // happens.
  close_fd(std::exchange(out[1], -1));
  close_fd(std::exchange(err[1], -1));
  if (rc != 0) {
    // The write ends are already -1, so this closes just the read ends.
    close_all();
    return fail(os_error_text(rc));
  }

  Child c;
  c.pid_ = pid;
  c.out_ = out[0];
  c.err_ = err[0];
  // A refused priority is not a failed start: the child is returned with a note for the caller.
  if (prio_errno)
    c.priority_note_ = "priority " + std::to_string(nice_value) + " refused: " + os_error_text(*prio_errno);
  return c;
}

Result<Captured> run_capture(const std::vector<std::string>& argv, std::chrono::milliseconds timeout,
                             const std::optional<std::filesystem::path>& cwd) {
  SpawnOptions o;
  o.argv = argv;
  o.cwd = cwd;
  // Its own session keeps a Ctrl+C in the launcher's terminal from reaching the program.
  o.new_session = true;
  OSTREL_TRY(Child c, spawn(o));

  Captured cap;
  using clock = std::chrono::steady_clock;
  auto deadline = clock::now() + timeout;
  // From here this function owns both read ends and closes them itself; c keeps only the process.
  int fds[2] = {c.take_stdout(), c.take_stderr()};
  std::string* sinks[2] = {&cap.out, &cap.err};
  char buf[8192];
  while (fds[0] >= 0 || fds[1] >= 0) {
    // Whole milliseconds are counted, so with 0.6 ms to go left is 0 and the time is up.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
    if (left <= 0) {
      cap.timed_out = true;
      break;
    }
    pollfd p[2];
    int n = 0;
    // Maps a place in p back to its stream. Once standard output has ended, p[0] is standard error
    // and idx[0] is 1.
    int idx[2];
    for (int i = 0; i < 2; ++i)
      if (fds[i] >= 0) {
        p[n] = {fds[i], POLLIN, 0};
        idx[n++] = i;
      }
    // Both pipes are watched together: reading one to its end first could leave the child blocked
    // on the other, full one. The wait is capped at 2^30 ms to fit poll's int; a longer limit just
    // goes round the loop again.
    int r = ::poll(p, n, static_cast<int>(std::min<long long>(left, 1 << 30)));
    if (r < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int k = 0; k < n; ++k) {
      // A hang-up may come with data still in the pipe, so it is read as well; the stream is
      // closed only when a read gives 0 or fails.
      if (!(p[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      int i = idx[k];
      long got = read_some(fds[i], buf, sizeof buf);
      if (got > 0) sinks[i]->append(buf, static_cast<std::size_t>(got));
      else {
        close_fd(fds[i]);
        fds[i] = -1;
      }
    }
  }
  for (int& fd : fds) close_fd(std::exchange(fd, -1));
  // A child may close its outputs and go on running: the limit covers its end too.
  while (!cap.timed_out) {
    OSTREL_TRY(auto done, c.try_wait());
    if (done) {
      cap.status = *done;
      return cap;
    }
    // The check follows try_wait, so a child that has ended by the deadline still counts as
    // finished in time.
    if (clock::now() >= deadline) cap.timed_out = true;
    else std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Reached only on a timeout. The child may end by itself just before the signal, so status can
  // hold a normal exit code although timed_out is set. The wait is needed to fill status and to
  // leave no zombie.
  c.kill();
  OSTREL_TRY(cap.status, c.wait());
  return cap;
}

long read_some(int fd, char* buf, std::size_t len) {
  for (;;) {
    ssize_t n = ::read(fd, buf, len);
    if (n >= 0) return static_cast<long>(n);
    if (errno == EINTR) continue;
    return -1;
  }
}

void close_fd(int fd) {
  if (fd >= 0) ::close(fd);
}

std::size_t widen_pipe(int fd, std::size_t bytes) {
  if (fd < 0) return 0;
  (void)::fcntl(fd, F_SETPIPE_SZ, static_cast<int>(std::min<std::size_t>(bytes, 1u << 30)));
  // Asks for the real size, since the kernel rounds a granted request up and a refused one leaves
  // the old size.
  int now = ::fcntl(fd, F_GETPIPE_SZ);
  return now > 0 ? static_cast<std::size_t>(now) : 0;
}

int current_pid() { return static_cast<int>(::getpid()); }

bool process_alive(int pid) {
  // kill gives 0 and negative ids a meaning of their own, such as process groups, so they are
  // turned away first.
  if (pid <= 0) return false;
  // Signal 0 sends nothing and only tests whether the id exists; EPERM means it does but belongs
  // to someone else. An ended child not yet waited for still counts as running.
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

namespace {

std::optional<std::string> small_file(const char* path) {
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text;
  char buf[1024];
  // Reads in pieces until the end, since files in /proc report no useful size. At most 8192 bytes
  // are kept, and a failed read ends the text at what came before.
  for (long n; (n = read_some(fd, buf, sizeof buf)) > 0 && text.size() < 8192;) text.append(buf, static_cast<size_t>(n));
  ::close(fd);
  return text;
}

}  // namespace

std::optional<std::string> process_start_time(int pid) {
  if (pid <= 0) return std::nullopt;
  // The start in clock ticks since boot (field 22 of stat) is fixed for the
  // process's life; the boot's id keeps a tick count of an earlier boot apart.
  // The wall-clock boot time is not used: it moves when the clock is set.
  auto stat = small_file(("/proc/" + std::to_string(pid) + "/stat").c_str());
  auto boot = small_file("/proc/sys/kernel/random/boot_id");
  if (!stat || !boot) return std::nullopt;
  // The command name (field 2) may hold spaces and parentheses: count from the last ')'.
  auto close = stat->rfind(')');
  if (close == std::string::npos) return std::nullopt;
  size_t at = close + 1;
  std::string field;
  // After the last ')' comes field 3, so the count starts there. In "7 (a) b) S 1 ..." field 3 is
  // "S" and field 4 is "1"; the loop leaves field 22 in field. A text that is too short leaves it
  // empty, which the check below refuses.
  for (int n = 3; n <= 22; ++n) {
    while (at < stat->size() && (*stat)[at] == ' ') ++at;
    size_t end = stat->find(' ', at);
    if (end == std::string::npos) end = stat->size();
    field = stat->substr(at, end - at);
    at = end;
  }
  if (field.empty() || field.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  while (!boot->empty() && (boot->back() == '\n' || boot->back() == ' ')) boot->pop_back();
  // A start at tick 5000 gives the boot's id followed by "/5000".
  return *boot + "/" + field;
}

std::optional<std::string> process_command_line(int pid) {
  if (pid <= 0) return std::nullopt;
  int fd = ::open(("/proc/" + std::to_string(pid) + "/cmdline").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  // Far beyond any game's arguments; the cut is the same at every reading.
  constexpr size_t kMax = 1 << 20;
  std::string text;
  char buf[16384];
  long n = 0;
  // The last read asks only for the room left, so the text stops at exactly kMax bytes.
  while (text.size() < kMax && (n = read_some(fd, buf, std::min(sizeof buf, kMax - text.size()))) > 0)
    text.append(buf, static_cast<size_t>(n));
  ::close(fd);
  // A failed read drops the part already gathered, so a cut-off command line is not taken for a
  // whole one. An empty file is no failure and gives an empty string.
  if (n < 0) return std::nullopt;
  return text;
}

}  // namespace ostrel::platform
