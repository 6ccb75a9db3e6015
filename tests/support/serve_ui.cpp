#include "support/serve_ui.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "support/run_ostrel.h"

namespace ostrel::test {

ServeUi::ServeUi(const std::vector<std::string>& extra_args,
                 const std::map<std::string, std::optional<std::string>>& env) {
  std::vector<std::string> env_strs = child_environment(env), argv = {OSTREL_BIN, "serve-ui"};
  argv.insert(argv.end(), extra_args.begin(), extra_args.end());
  std::vector<char*> envp, args;
  for (auto& s : env_strs) envp.push_back(s.data());
  envp.push_back(nullptr);
  for (auto& s : argv) args.push_back(s.data());
  args.push_back(nullptr);

  int in_pipe[2], out_pipe[2];
  if (pipe2(in_pipe, O_CLOEXEC) != 0 || pipe2(out_pipe, O_CLOEXEC) != 0) return;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in_pipe[0], 0);
  posix_spawn_file_actions_adddup2(&fa, out_pipe[1], 1);
  pid_t pid;
  int rc = posix_spawn(&pid, args[0], &fa, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  close(in_pipe[0]);
  close(out_pipe[1]);
  in_fd_ = in_pipe[1];
  out_fd_ = out_pipe[0];
  if (rc != 0) return;
  pid_ = pid;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (out_.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd p{out_fd_, POLLIN, 0};
    if (poll(&p, 1, 200) <= 0) continue;
    char buf[4096];
    ssize_t n = read(out_fd_, buf, sizeof buf);
    if (n <= 0) break;
    out_.append(buf, static_cast<size_t>(n));
  }
  Json hello = Json::parse(out_.substr(0, out_.find('\n')), nullptr, false);
  if (!hello.is_object() || !hello.contains("url") || !hello.contains("token")) return;
  url_ = hello["url"].get<std::string>();
  token_ = hello["token"].get<std::string>();
  port_ = std::stoi(url_.substr(url_.rfind(':') + 1));
}

int ServeUi::stop(bool by_signal, int timeout_seconds) {
  if (pid_ <= 0) return -1;
  if (by_signal) kill(pid_, SIGTERM);
  if (in_fd_ >= 0) {
    if (!by_signal) close(in_fd_), in_fd_ = -1;
  }
  int status = 0, code = -1;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
  for (;;) {
    pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  pid_ = -1;
  return code;
}

ServeUi::~ServeUi() {
  stop();
  if (in_fd_ >= 0) close(in_fd_);
  if (out_fd_ >= 0) close(out_fd_);
}

}  // namespace ostrel::test
