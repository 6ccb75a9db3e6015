// The game's versions for the interface, from Mojang's manifest or, without a
// connection, from the copy kept in the game directory.
#pragma once
#include <filesystem>
#include <optional>
#include <string>

#include "core/json.h"
#include "core/result.h"

namespace ostrel {
class HttpClient;
}

namespace ostrel::game {

inline constexpr const char* kVersionManifestCache = "ostrel_version_manifest.json";

struct VersionEntry {
  std::string id;
  std::string kind;
  std::string release_time;
  bool installed = false;
  OrderedJson to_json() const;
};

// Mojang's version manifest, with up to three attempts as every download has;
// the error is the last attempt's (get_json's).
Result<Json> fetch_version_manifest(const HttpClient& client);

std::string latest_version_id(const Json& manifest, const std::string& kind);
std::optional<VersionEntry> parse_manifest_version(const std::filesystem::path& game_dir, const Json& entry);

// VersionList {latestRelease, latestSnapshot, versions, offline}.
Result<OrderedJson> list_versions(const std::filesystem::path& game_dir, const HttpClient& client);

}  // namespace ostrel::game
