// A child process that runs beside the test: standard input a pipe (closing it
// asks the child to end), standard output read line by line as it comes.
#pragma once
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ostrel::test {

class ChildProcess {
 public:
  ChildProcess(const std::vector<std::string>& argv, const std::map<std::string, std::optional<std::string>>& env);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  bool running() const { return pid_ > 0; }
  int pid() const { return pid_; }
  // The next line of its standard output; nothing at the timeout or its end.
  std::optional<std::string> next_line(int timeout_ms);
  const std::string& output() const { return out_; }  // everything read so far
  // Closes its standard input (or sends SIGTERM) and waits; the exit code, or -1 after a kill.
  int stop(bool by_signal = false, int timeout_seconds = 10);

 private:
  int pid_ = -1, in_fd_ = -1, out_fd_ = -1;
  std::string out_;
  size_t taken_ = 0;  // of out_, handed out as lines
};

}  // namespace ostrel::test
