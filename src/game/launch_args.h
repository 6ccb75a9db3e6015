// The game's command line: the placeholder table, the expansion of the version
// JSON's argument templates (one pass, so an inserted value is never expanded
// again), the legacy `minecraftArguments`, memory and the server to join.
#pragma once
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "game/launch_request.h"
#include "game/version_profile.h"
#include "platform/target.h"

namespace ostrel::game {

using PlaceholderTable = std::map<std::string, std::string, std::less<>>;

void set_placeholder(PlaceholderTable& table, const std::string& name, const std::string& value);
// Replaces each ${name} found in the table; unknown names stay as written.
std::string expand_arguments(std::string_view text, const PlaceholderTable& table);
// Appends the expanded arguments of the entries whose rules allow them.
void collect_arguments(const std::vector<Json>& entries, const PlaceholderTable& table,
                       const platform::Target& target, std::vector<std::string>& out);

// Who plays: the sanitised offline name with its UUID and token "0", or a
// Microsoft account's identity.
struct LaunchIdentity {
  std::string name;
  std::string uuid;
  std::string access_token = "0";
  bool account = false;
};

struct ServerTarget {
  std::string host;
  std::string port;
};
// "host:port", "[v6]:port", "host" (port 25565); a port keeps its form as written.
ServerTarget parse_server_address(std::string_view s);

// -Xmx for the request's memory: 0 → 1, above 64 → 64.
uint32_t memory_gb(uint32_t ram_gb);

struct ArgumentInputs {
  const VersionProfile* profile = nullptr;
  const LaunchRequest* request = nullptr;
  LaunchIdentity identity;
  std::filesystem::path game_dir;
  std::filesystem::path instance_dir;
  std::filesystem::path game_assets;  // what the asset step answered
  std::filesystem::path natives_dir;
  std::string class_path;
  std::optional<std::string> logging_argument;  // the version's log configuration, filled in
  const platform::Target* target = nullptr;
};

// Whether the entries, as their rules select them, put a class path on the
// command line themselves (`-cp` and its spellings, or ${classpath}).
bool supplies_class_path(const std::vector<Json>& jvm_entries, const platform::Target& target);

PlaceholderTable placeholder_table(const ArgumentInputs& in);

// JVM part, main class, game part, server join.
std::vector<std::string> build_launch_arguments(const ArgumentInputs& in);

// The command line for the launcher's own diagnostic lines, with the access
// token replaced wherever it occurs.
std::string masked_command_line(const std::string& program, const std::vector<std::string>& args,
                                std::string_view secret);

}  // namespace ostrel::game
