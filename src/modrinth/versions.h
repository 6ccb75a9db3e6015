// Modrinth's version records: the versions of one project, the file a version
// offers for download, and which versions a set of file digests belongs to.
// Shared by the asset and modpack installs, the mod update check and the export.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/http.h"
#include "core/json.h"
#include "core/result.h"

namespace ostrel::modrinth {

// GET /project/<id>/version, with `game_versions` = ["<game version>"] when one
// is given. "Некорректный id проекта" (no request) unless the id is ASCII
// letters, digits, '-' and '_'; then the api.h texts; a body that is no JSON
// array is "Modrinth: {}".
Result<Json> modrinth_project_versions(const HttpClient& client, std::string_view project_id,
                                       const std::optional<std::string>& game_version);

struct PrimaryFile {
  std::string url;
  std::string filename;
  std::string sha1;  // lower-case hex
  std::optional<uint64_t> size;
};

// The primary file of a version (else its first file) when it has a plain
// name, an address and a published SHA-1.
std::optional<PrimaryFile> modrinth_primary_file(const Json& version);

// The first object whose version_type is "release", else the first element.
const Json* first_release_or_first(const Json& versions);

// POST of a JSON body whose answer must be a JSON object; the api.h texts,
// "Modrinth: {}" for another body.
Result<Json> post_for_object(const HttpClient& client, std::string_view path, const Json& body);

// POST /version_files for SHA-1 digests: hash → version object as Modrinth
// answers it. The api.h texts; a body that is no JSON object is "Modrinth: {}".
Result<std::map<std::string, Json>> modrinth_lookup_by_sha1(const HttpClient& client,
                                                            const std::vector<std::string>& hashes);

// GET /projects?ids=[...]: the answer as a JSON array; any failure is an error.
Result<Json> modrinth_projects(const HttpClient& client, const std::vector<std::string>& ids);

}  // namespace ostrel::modrinth
