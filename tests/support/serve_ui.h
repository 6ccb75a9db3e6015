// `ostrel serve-ui` as a child process: started with a pipe as its standard
// input, its first line read for the address and token; closing the pipe ends it.
#pragma once
#include <map>
#include <optional>
#include <string>

#include "core/json.h"

namespace ostrel::test {

class ServeUi {
 public:
  ServeUi(const std::vector<std::string>& extra_args, const std::map<std::string, std::optional<std::string>>& env);
  ~ServeUi();
  bool started() const { return port_ > 0; }
  int port() const { return port_; }
  const std::string& token() const { return token_; }
  const std::string& url() const { return url_; }
  const std::string& output() const { return out_; }  // what it printed, for failure messages
  // Ends it: closes its standard input (or sends SIGTERM) and waits; the exit code, or -1 after a kill.
  int stop(bool by_signal = false, int timeout_seconds = 10);

 private:
  int pid_ = -1, in_fd_ = -1, out_fd_ = -1;
  int port_ = 0;
  std::string token_, url_, out_;
};

}  // namespace ostrel::test
