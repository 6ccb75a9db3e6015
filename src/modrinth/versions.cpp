/*
 * Asks Modrinth for version and project records and picks from them. The request functions use the
 * caller's client, so one client can serve several calls, and they insist on the outer JSON type
 * of the body; the elements inside remain for the caller to check. The two picking functions work
 * on JSON already fetched and send nothing.
 */
#include "modrinth/versions.h"

#include "core/dispatch.h"
#include "core/text.h"
#include "modrinth/api.h"
#include "modrinth/install_mods.h"

namespace ostrel::modrinth {

namespace {

// The id is put into the request path unescaped, so this test keeps it one segment: "a/b" and
// "a?b" are refused. The ranges are spelled out because isalnum depends on the locale and is
// undefined for negative char values.
bool project_id_ok(std::string_view id) {
  if (id.empty()) return false;
  for (char c : id) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

Result<Json> body_of_type(const HttpResponse& resp, bool want_array) {
  OSTREL_TRY(Json body, body_json(resp));
  if (want_array ? !body.is_array() : !body.is_object())
    return fail("Modrinth: invalid type: " + unexpected_value_text(body) +
                (want_array ? ", expected a sequence" : ", expected a map"));
  return body;
}

}  // namespace

Result<Json> modrinth_project_versions(const HttpClient& client, std::string_view project_id,
                                       const std::optional<std::string>& game_version) {
  if (!project_id_ok(project_id)) return fail("Некорректный id проекта");
  std::vector<std::pair<std::string, std::string>> query;
  if (game_version) query.emplace_back("game_versions", dump_compact(Json::array({*game_version})));
  OSTREL_TRY(HttpResponse resp, get(client, api_url("/project/" + std::string(project_id) + "/version", query)));
  return body_of_type(resp, true);
}

// The digest, optional in parse_modrinth_file, is required here. If the chosen file lacks one the
// result is empty, even when another file of the version has it.
std::optional<PrimaryFile> modrinth_primary_file(const Json& version) {
  auto f = parse_modrinth_file(version);
  if (!f || !f->sha1) return std::nullopt;
  return PrimaryFile{f->url, f->filename, *f->sha1, f->size};
}

// The pointer leads into `versions` and is valid only while that value lives unchanged. The
// array's order decides: beta, release, release gives the second element; beta, alpha gives the
// beta.
const Json* first_release_or_first(const Json& versions) {
  if (!versions.is_array() || versions.empty()) return nullptr;
  for (const auto& v : versions)
    if (v.is_object() && v.value("version_type", Json()) == "release") return &v;
  return &versions.front();
}

Result<Json> post_for_object(const HttpClient& client, std::string_view path, const Json& body) {
  OSTREL_TRY(HttpResponse resp, post_json(client, api_url(path), body));
  return body_of_type(resp, false);
}

Result<std::map<std::string, Json>> modrinth_lookup_by_sha1(const HttpClient& client,
                                                            const std::vector<std::string>& hashes) {
  OSTREL_TRY(Json answer, post_for_object(client, "/version_files", Json{{"hashes", hashes}, {"algorithm", "sha1"}}));
  std::map<std::string, Json> out;
  // A hash Modrinth does not know has no key here, so callers have to allow for missing entries.
  for (auto& [k, v] : answer.items()) out.emplace(k, v);
  return out;
}

Result<Json> modrinth_projects(const HttpClient& client, const std::vector<std::string>& ids) {
  OSTREL_TRY(HttpResponse resp, get(client, api_url("/projects", {{"ids", dump_compact(Json(ids))}})));
  OSTREL_TRY(Json body, read_body(resp));
  if (!body.is_array()) return fail("Modrinth: not an array");
  return body;
}

}  // namespace ostrel::modrinth
