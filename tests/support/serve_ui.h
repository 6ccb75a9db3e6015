// `ostrel serve-ui` as a child process: its first line read for the address
// and token; closing its standard input ends it.
#pragma once
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/child_process.h"

namespace ostrel::test {

class ServeUi {
 public:
  ServeUi(const std::vector<std::string>& extra_args, const std::map<std::string, std::optional<std::string>>& env);
  bool started() const { return port_ > 0; }
  int port() const { return port_; }
  int pid() const { return child_.pid(); }
  const std::string& token() const { return token_; }
  const std::string& url() const { return url_; }
  const std::string& output() const { return child_.output(); }  // for failure messages
  int stop(bool by_signal = false, int timeout_seconds = 10) { return child_.stop(by_signal, timeout_seconds); }

 private:
  static std::vector<std::string> command(const std::vector<std::string>& extra);
  ChildProcess child_;
  int port_ = 0;
  std::string token_, url_;
};

}  // namespace ostrel::test
