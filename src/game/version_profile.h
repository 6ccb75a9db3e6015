// The `versions` folder: version JSONs, their download through Mojang's version
// manifest, installed loader versions, and the merge of a version with its
// parents along `inheritsFrom` into one VersionProfile.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/result.h"
#include "game/download_many.h"

namespace ostrel::game {

// The log configuration a version ships for its log library (`logging.client`):
// old versions need it to close the library's remote-lookup hole.
struct LoggingConfig {
  std::string argument;  // a JVM argument holding ${path}
  std::string file_id;   // the file's name under assets/log_configs
  std::string url;
  std::optional<std::string> sha1;
  std::optional<uint64_t> size;
};

struct VersionProfile {
  std::string id;
  std::string jar;  // the version whose jar is fetched and checked
  // Loaders started through a boot layer drop from the class path the jar named
  // after the launched version (`-DignoreList=…,${version_name}.jar`), and only
  // that one: for a child without a jar of its own, a copy of `jar` is placed
  // under this version's folder and named on the class path instead.
  std::optional<std::string> placed_jar;
  std::string main_class;
  std::string type = "release";
  std::string assets = "legacy";
  std::vector<Json> libraries;       // the child's before its parent's
  std::vector<Json> game_arguments;  // the parent's before the child's
  std::vector<Json> jvm_arguments;   // the parent's before the child's
  std::optional<std::string> minecraft_arguments;
  std::optional<std::string> asset_index_url;
  std::optional<uint64_t> asset_index_size;
  std::optional<std::string> asset_index_sha1;
  std::optional<std::string> client_url;
  std::optional<uint64_t> client_size;
  std::optional<std::string> client_sha1;
  std::optional<std::string> java_component;
  std::optional<uint32_t> java_major;
  // From the nearest profile of the chain that has a `logging` object; an empty
  // one (what Forge writes so that its own configuration applies) names none.
  std::optional<LoggingConfig> logging;
};

// <game dir>/versions/<id>/<id>.json
std::filesystem::path version_json_path(const std::filesystem::path& game_dir, std::string_view id);
// <game dir>/versions/<id>/<id>.jar
std::filesystem::path version_jar_path(const std::filesystem::path& game_dir, std::string_view id);

// Makes sure the version JSON exists, fetching a vanilla one through the manifest.
Status load_version_profile(const std::filesystem::path& game_dir, const std::string& id, const HttpClient& client,
                            ProgressReporter& progress);

std::optional<std::string> existing_version_id(const std::filesystem::path& game_dir,
                                               const std::optional<std::string>& id);
// Folder names under `versions` that hold their own <name>.json, in listing order.
std::vector<std::string> list_version_dirs(const std::filesystem::path& game_dir);
// The installed version that best fits a version label (vanilla, Fabric, Forge, NeoForge).
std::optional<std::string> find_version_dir(const std::filesystem::path& game_dir, std::string_view label);
// "26.1" → "26.1.0.", "1.21.1" → "21.1."; none before 1.20.2.
std::optional<std::string> neoforge_version_prefix(std::string_view game_version);

// Merges the version with its parents (at most six profiles deep). Reads files only.
Result<VersionProfile> resolve_profile(const std::filesystem::path& game_dir, const std::string& id,
                                       uint8_t depth = 0);

// The launch's version steps for an id already settled: fetches missing vanilla
// ancestors, merges the chain and prints the profile line.
Result<VersionProfile> resolve_version_profile(const std::filesystem::path& game_dir, const std::string& id,
                                               const HttpClient& client, ProgressReporter& progress);

// Whether the JVM arguments have the loader drop `${version_name}.jar` from the class path.
bool drops_version_named_jar(const std::vector<Json>& jvm_arguments);

// The client jar the class path names: the placed copy when the profile has one.
std::filesystem::path class_path_jar(const std::filesystem::path& game_dir, const VersionProfile& profile);

// Makes the placed jar the same file as the jar of `profile.jar`: kept when it
// already is (a hard link, or a copy of equal SHA-1), else linked again, or
// copied through a side file and checked against the SHA-1 of the source.
// Nothing to do for a profile without a placed jar.
Status place_client_jar(const std::filesystem::path& game_dir, const VersionProfile& profile);

// The client jar's stage of an install. The plan queues its download on the
// engine when it is missing (size checked; SHA-1 too when the profile carries
// one); the finish waits for it, places its copy when the profile has one and
// answers the class path's jar, sending "client.jar готов" at 18.
class ClientJarStage {
 public:
  ClientJarStage(const std::filesystem::path& game_dir, const VersionProfile& profile, DownloadEngine& engine);
  Result<std::filesystem::path> finish(ProgressReporter& progress);

 private:
  const std::filesystem::path game_dir_;
  const VersionProfile& profile_;
  DownloadEngine& engine_;
  StartedDownloads download_;
  bool missing_ = false;
};

// The stage run alone.
Result<std::filesystem::path> install_client_jar(const std::filesystem::path& game_dir, const VersionProfile& profile,
                                                 const HttpClient& client, ProgressReporter& progress);

}  // namespace ostrel::game
