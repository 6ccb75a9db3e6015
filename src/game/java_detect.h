// Finding and probing Java installations: the version probe, the candidates of
// the system and of the launcher's own runtime folder, and the two Java commands.
#pragma once
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/result.h"
#include "platform/target.h"

namespace ostrel::game {

struct JavaEntry {
  std::string path;
  uint32_t major = 0;
  std::string source;  // "mojang" or "system"
  OrderedJson to_json() const;  // write_java_entry
};

struct JavaCandidate {
  std::filesystem::path path;
  std::string source;
};

// Where system Java installations are looked for; from the environment by default.
struct JavaSearchPlaces {
  std::optional<std::string> java_home;
  std::optional<std::string> path_var;
  std::vector<std::filesystem::path> vendor_dirs;
};
JavaSearchPlaces search_places_from_env(const platform::Target& target);

// The major version in a `java -version` banner: the text between the first two
// double quotes, "1.8.0_392" → 8, "17.0.9" → 17.
std::optional<uint32_t> parse_java_version_banner(std::string_view banner);

inline constexpr std::chrono::milliseconds kJavaProbeTimeout{15000};

// The program whose version output can be read, beside the given one.
std::filesystem::path java_console_exe(const std::filesystem::path& path, const platform::Target& target);
// Runs "<java> -version" under a time limit; nothing when it does not answer.
std::optional<uint32_t> java_major_version(const std::filesystem::path& path, const platform::Target& target,
                                           std::chrono::milliseconds timeout = kJavaProbeTimeout);

// Where the major versions of chosen Javas are remembered: a file of the
// launcher's cache folder in the game directory.
std::filesystem::path java_probe_cache_file(const std::filesystem::path& game_dir);
// The major version of a chosen Java without a JVM start each launch: kept in
// `cache_file` under the program's real path with its size and modification
// time, and probed again only when one of the three changed. A failed probe
// is not remembered.
std::optional<uint32_t> remembered_java_major_version(const std::filesystem::path& path,
                                                      const platform::Target& target,
                                                      const std::filesystem::path& cache_file,
                                                      std::chrono::milliseconds timeout = kJavaProbeTimeout);

std::vector<std::filesystem::path> system_java_candidates(const platform::Target& target,
                                                          const JavaSearchPlaces& places);
// <runtime>/<name>/<platform>/<name>/<java program> of each sub-folder that has it.
std::vector<JavaCandidate> mojang_runtime_javaw(const std::vector<std::filesystem::path>& runtime_dirs,
                                                const platform::Target& target);
// Probes each candidate once: two paths to the same file (through links, or in
// another letter case where the system ignores case) count as one.
std::vector<JavaEntry> make_java_entry(const std::vector<JavaCandidate>& candidates, std::set<std::string>& seen,
                                       const platform::Target& target);

Result<JavaEntry> check_java_blocking(std::string_view text, const platform::Target& target);
std::vector<JavaEntry> list_java_blocking(const std::filesystem::path& game_dir, const platform::Target& target,
                                          const JavaSearchPlaces& places);

}  // namespace ostrel::game
