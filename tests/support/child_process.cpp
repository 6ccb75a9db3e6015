/*
 * Starts a program with its standard input and output on pipes, buffers what it prints and hands
 * that out line by line, then ends and reaps it. A positive pid_ marks a child not yet reaped; a
 * failed start leaves it at -1, which turns stop into a no-op.
 */
#include "support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "support/run_ostrel.h"
#include "support/wait.h"

namespace ostrel::test {

ChildProcess::ChildProcess(const std::vector<std::string>& argv,
                           const std::map<std::string, std::optional<std::string>>& env) {
  // The pointer arrays below point into these strings, so both vectors must stay unchanged until
  // posix_spawn returns.
  std::vector<std::string> env_strs = child_environment(env), argv_copy = argv;
  std::vector<char*> envp, args;
  for (auto& s : env_strs) envp.push_back(s.data());
  envp.push_back(nullptr);
  for (auto& s : argv_copy) args.push_back(s.data());
  args.push_back(nullptr);
  int in_pipe[2], out_pipe[2];
  // Close-on-exec leaves the child only the dup2 copies. If it inherited the write end of its own
  // input, closing in_fd_ would never show it end of file.
  if (pipe2(in_pipe, O_CLOEXEC) != 0) return;
  if (pipe2(out_pipe, O_CLOEXEC) != 0) {
    close(in_pipe[0]);
    close(in_pipe[1]);
    return;
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in_pipe[0], 0);
  posix_spawn_file_actions_adddup2(&fa, out_pipe[1], 1);
  pid_t pid;
  int rc = posix_spawn(&pid, args[0], &fa, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  close(in_pipe[0]);
  // While the parent held this write end, read would never report the end of output.
  close(out_pipe[1]);
  in_fd_ = in_pipe[1];
  out_fd_ = out_pipe[0];
  if (rc == 0) pid_ = pid;
}

std::optional<std::string> ChildProcess::next_line(int timeout_ms) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    auto nl = out_.find('\n', taken_);
    if (nl != std::string::npos) {
      std::string line = out_.substr(taken_, nl - taken_);
      taken_ = nl + 1;
      return line;
    }
    // Checked after the buffer search, so lines already read are still returned at timeout 0 or
    // after the end. An unfinished last line stays visible only in output().
    if (out_fd_ < 0 || std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    pollfd p{out_fd_, POLLIN, 0};
    if (poll(&p, 1, 100) <= 0) continue;
    char buf[4096];
    ssize_t n = read(out_fd_, buf, sizeof buf);
    if (n <= 0) {
      close(out_fd_);
      out_fd_ = -1;
      continue;
    }
    out_.append(buf, static_cast<size_t>(n));
  }
}

int ChildProcess::stop(bool by_signal, int timeout_seconds) {
  if (pid_ <= 0) return -1;
  if (by_signal) kill(pid_, SIGTERM);
  else if (in_fd_ >= 0) close(in_fd_), in_fd_ = -1;
  int status = 0, code = -1;
  if (wait_until([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, std::chrono::seconds(timeout_seconds))) {
    // Death by a signal, SIGTERM included, gives -1; only a normal exit has a code.
    code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  } else {
    kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
  }
  // Once reaped, the number may belong to another process, so it must not be signalled again.
  pid_ = -1;
  return code;
}

ChildProcess::~ChildProcess() {
  stop();
  if (in_fd_ >= 0) close(in_fd_);
  if (out_fd_ >= 0) close(out_fd_);
}

}  // namespace ostrel::test
