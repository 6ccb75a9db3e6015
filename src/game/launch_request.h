// The records of one launch: the normalised arguments of `launch_minecraft`,
// a Microsoft account's identity for the launch, and the answer of a start.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/dispatch.h"
#include "core/json.h"

namespace ostrel::game {

enum class Priority { Normal = 0, High = 1, Realtime = 2 };

Priority parse_priority(std::string_view text);  // exactly "high" / "realtime", else Normal
std::string_view priority_name(Priority p);      // "Normal", "High", "Realtime"

struct SkinPayload {
  std::string wide;  // Base64 PNG
  std::string slim;
};

struct LaunchRequest {
  std::string version;
  std::string instance_id = "default";
  std::string instance_name = "default";
  std::string username;
  uint32_t ram_gb = 4;
  std::vector<std::string> jvm_args;
  Priority priority = Priority::Normal;
  bool hide_vizovide = false;
  std::optional<std::string> backup;      // the mode; none for no automatic backup
  std::optional<std::string> account_id;  // none for an offline launch
  bool discord = false;
  std::optional<std::string> server;
  std::optional<SkinPayload> skin;
  std::optional<std::string> java_path;
};

// The arguments of the launch command, and the defaults applied to them once decoded.
const std::vector<ArgSpec>& launch_request_args();
LaunchRequest launch_request_from_args(const Args& a);

struct LaunchAccount {
  std::string name;
  std::string uuid;
  std::string access_token;
};

struct LaunchResult {
  std::string mode = "started";
  std::string title = "Игра запускается!";
  std::string message;
  std::optional<std::string> version_id;
  std::optional<std::string> java;
  std::optional<int64_t> pid;
  std::optional<std::string> java_note;
};

OrderedJson launch_result_json(const LaunchResult& r);

}  // namespace ostrel::game
