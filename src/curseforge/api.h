// The CurseForge REST API (version 1) as the catalogue commands use it: the key,
// GET and POST requests with the catalogue's own error texts, and the file hosts
// that downloads may come from. The key travels only in the "x-api-key" header
// of requests to the API host; it is never logged or answered.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/http.h"
#include "core/json.h"
#include "core/result.h"

namespace ostrel::curseforge {

inline constexpr uint64_t kGameMinecraft = 432;
inline constexpr uint64_t kClassMods = 6;
inline constexpr uint64_t kClassModpacks = 4471;
inline constexpr uint64_t kClassResourcePacks = 12;
inline constexpr uint64_t kClassShaders = 6552;

inline constexpr const char* kNoCatalogue = "Каталог CurseForge недоступен в этой сборке лаунчера";

// CURSEFORGE_API_KEY trimmed when it holds a key, else the built-in key (a build
// setting); "Каталог CurseForge недоступен в этой сборке лаунчера" when neither does.
Result<std::string> curseforge_api_key();
// The same rule over given texts, for the build's default and for tests.
Result<std::string> pick_api_key(const std::optional<std::string>& env_value, std::string_view built_in);

// "<CurseForgeApi>/v1"
std::string api_base();

using QueryPairs = std::vector<std::pair<std::string, std::string>>;

// "CurseForge недоступен: {}" when no answer comes; then curseforge_read_json.
Result<Json> curseforge_get(const HttpClient& client, const std::string& key, std::string_view path,
                            const QueryPairs& query = {});
Result<Json> curseforge_post(const HttpClient& client, const std::string& key, std::string_view path,
                             const Json& body);
// 200: the body as JSON ("CurseForge: {}" when it is none); 401 and 403:
// "CurseForge отклонил запрос лаунчера (403)"; 404: "CurseForge: проект не найден";
// any other status "CurseForge: HTTP {}".
Result<Json> curseforge_read_json(const HttpResponse& resp);

// "https://" and exactly one of the three file hosts, no port, no user part.
bool is_curseforge_cdn_url(std::string_view url);

Json curseforge_ids_json(const std::vector<uint64_t>& ids);

// An optional '+' and one or more ASCII digits, within 64 bits.
std::optional<uint64_t> parse_project_id(std::string_view text);

// The key's value when `o` is an object and the value a non-negative integer.
std::optional<uint64_t> unsigned_at(const Json& o, const char* key);

}  // namespace ostrel::curseforge
