// Runs the real launcher binary as a process, the way a script would.
#pragma once
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"

namespace ostrel::test {

struct ProcessResult {
  int exit_code = -1;
  std::string out;  // standard output
  std::string err;  // standard error
  // The answer line parsed (stdout's only line), or null when it was not JSON.
  Json answer() const;
  // Every JSON line of stderr that is an event: {"event":..., "payload":...}.
  std::vector<Json> events() const;
};

// This process's environment with `env` applied (a nullopt value unsets), as NAME=VALUE.
std::vector<std::string> child_environment(const std::map<std::string, std::optional<std::string>>& env);

// env: variables to set (a nullopt value unsets it) on top of this process's.
ProcessResult run_process(const std::vector<std::string>& argv,
                          const std::map<std::string, std::optional<std::string>>& env = {},
                          int timeout_seconds = 120);

// `ostrel invoke NAME [JSON]`.
ProcessResult invoke(const std::string& name, const std::optional<std::string>& args_json,
                     const std::map<std::string, std::optional<std::string>>& env = {},
                     int timeout_seconds = 120);

}  // namespace ostrel::test
