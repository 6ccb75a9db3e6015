/*
 * Runs a program as a child process, captures its stdout and stderr and reports how it ended.
 * run_process merges the environment, spawns the child, reads both pipes until they close or the
 * time is up, and then collects the exit status. invoke wraps this for the launcher's invoke
 * command, and ProcessResult reads stdout as one JSON answer and stderr as lines of events.
 */
#include "support/run_ostrel.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <sstream>

extern char** environ;

namespace ostrel::test {

// Output that isn't valid JSON, including none at all, gives a null Json instead of an exception.
Json ProcessResult::answer() const {
  auto line = out;
  while (!line.empty() && line.back() == '\n') line.pop_back();
  try {
    return Json::parse(line);
  } catch (...) {
    return Json();
  }
}

std::vector<Json> ProcessResult::events() const {
  std::vector<Json> out_events;
  std::istringstream in(err);
  std::string line;
  while (std::getline(in, line)) {
    // Ordinary log lines share stderr with the events, so lines that don't open an object, or
    // don't parse, are passed over.
    if (line.empty() || line[0] != '{') continue;
    try {
      auto j = Json::parse(line);
      if (j.is_object() && j.contains("event")) out_events.push_back(std::move(j));
    } catch (...) {
    }
  }
  return out_events;
}

// Starts from this process's variables; an entry with a value replaces or adds one, and an entry
// without a value removes it.
std::vector<std::string> child_environment(const std::map<std::string, std::optional<std::string>>& env) {
  std::map<std::string, std::string> vars;
  for (char** e = environ; *e; ++e) {
    std::string kv(*e);
    auto eq = kv.find('=');
    if (eq != std::string::npos) vars[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  for (const auto& [k, v] : env) {
    if (v) vars[k] = *v;
    else vars.erase(k);
  }
  std::vector<std::string> env_strs;
  for (const auto& [k, v] : vars) env_strs.push_back(k + "=" + v);
  return env_strs;
}

ProcessResult run_process(const std::vector<std::string>& argv,
                          const std::map<std::string, std::optional<std::string>>& env, int timeout_seconds) {
  std::vector<std::string> env_strs = child_environment(env);
  std::vector<char*> envp, args;
  for (auto& s : env_strs) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> argv_copy = argv;
  for (auto& s : argv_copy) args.push_back(s.data());
  args.push_back(nullptr);

  int out_pipe[2], err_pipe[2];
  // Close-on-exec keeps the original pipe ends out of the child; the copies made by dup2 as 1 and
  // 2 stay open.
  if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&fa, err_pipe[1], 2);
  pid_t pid;
  int rc = posix_spawn(&pid, args[0], &fa, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  // The parent's write ends must be closed, or the reads below would never see the end of the
  // output.
  close(out_pipe[1]);
  close(err_pipe[1]);
  ProcessResult r;
  if (rc != 0) {
    close(out_pipe[0]);
    close(err_pipe[0]);
    r.err = std::string("spawn failed: ") + std::strerror(rc);
    return r;
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
  // Both pipes are watched together: reading one to its end first could leave the child blocked on
  // the other once it is full.
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  int open_fds = 2;
  char buf[65536];
  while (open_fds > 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      kill(pid, SIGKILL);
      r.err += "\n[test] timed out\n";
      break;
    }
    int n = poll(fds, 2, static_cast<int>(left.count()));
    if (n < 0 && errno == EINTR) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t got = read(fds[i].fd, buf, sizeof buf);
      if (got <= 0) {
        close(fds[i].fd);
        // poll skips negative descriptors, so a finished pipe no longer wakes the loop.
        fds[i].fd = -1;
        --open_fds;
      } else {
        (i == 0 ? r.out : r.err).append(buf, static_cast<size_t>(got));
      }
    }
  }
  for (auto& f : fds)
    if (f.fd >= 0) close(f.fd);
  int status = 0;
  waitpid(pid, &status, 0);
  // A child ended by a signal reports 128 plus its number, as shells do: SIGKILL after a timeout
  // gives 137.
  r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

ProcessResult invoke(const std::string& name, const std::optional<std::string>& args_json,
                     const std::map<std::string, std::optional<std::string>>& env, int timeout_seconds) {
  std::vector<std::string> argv = {OSTREL_BIN, "invoke", name};
  if (args_json) argv.push_back(*args_json);
  return run_process(argv, env, timeout_seconds);
}

}  // namespace ostrel::test
