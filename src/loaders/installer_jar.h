// The Forge and NeoForge installer jar: fetched into `ostrel-installers`, checked
// against the SHA-1 its Maven repository publishes beside it before every run,
// and read for its install profile.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/result.h"

namespace ostrel {
class HttpClient;
}

namespace ostrel::loaders {

// An entry of the jar parsed as JSON; a leading "/" of the name is ignored.
Result<Json> read_jar_entry_json(const std::filesystem::path& jar, std::string_view entry);
// "install_profile.json"; its absence marks an installer of the old format.
Result<Json> read_install_profile(const std::filesystem::path& jar);
// Processors that run for the client: not objects, without a `sides` list, or
// listing "client".
uint64_t count_client_processors(const Json* processors);
// The profile's `libraries` plus those of the version JSON the jar carries.
uint64_t expected_library_count(const std::filesystem::path& jar, const Json& install_profile);

// The 40 hexadecimal digits that start a published ".sha1" file, lower-cased.
Result<std::string> parse_published_sha1(std::string_view body);

// Makes `jar` the installer at `url`, checked against "<url>.sha1": a present jar
// that matches is reused, a mismatching one is replaced; a download goes through
// "<jar>.part" and is renamed only after it matched. Without a readable checksum
// nothing is run and the jar is removed. `what` names the installer ("Forge 47.2.0").
Status fetch_checked_installer(const HttpClient& client, const std::string& url, const std::filesystem::path& jar,
                               const std::string& what);

}  // namespace ostrel::loaders
