// Per-instance sessions of game output.
#pragma once
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace ostrel {

struct ConsoleSession;

struct Console {
  std::mutex mu;  // taken before a session's own mutex, never after
  std::map<std::string, std::shared_ptr<ConsoleSession>> sessions;
};

}  // namespace ostrel
