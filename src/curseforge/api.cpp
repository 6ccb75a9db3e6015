/*
 * Builds and sends requests to the CurseForge API and reads its answers. A caller gets the key
 * first and passes it to curseforge_get or curseforge_post; both go through answer, which
 * separates a request that got no response from one whose status curseforge_read_json must judge.
 * The remaining helpers check or convert single values from URLs, text and JSON, and signal bad
 * input by an empty or false result.
 */
#include "curseforge/api.h"

#include "core/log.h"
#include "core/services.h"
#include "core/text.h"
#include "platform/platform.h"

#ifndef OSTREL_CURSEFORGE_DEFAULT_KEY
#define OSTREL_CURSEFORGE_DEFAULT_KEY ""
#endif

namespace ostrel::curseforge {

Result<std::string> pick_api_key(const std::optional<std::string>& env_value, std::string_view built_in) {
  // A value that is not valid UTF-8 or is blank after trimming counts as unset, so the built-in
  // key still gets its turn.
  if (env_value && is_valid_utf8(*env_value)) {
    std::string k = trim_unicode(*env_value);
    if (!k.empty()) return k;
  }
  std::string k = trim_unicode(built_in);
  if (!k.empty()) return k;
  return fail(kNoCatalogue);
}

Result<std::string> curseforge_api_key() {
  return pick_api_key(platform::env("CURSEFORGE_API_KEY"), OSTREL_CURSEFORGE_DEFAULT_KEY);
}

std::string api_base() { return service_url(Service::CurseForgeApi) + "/v1"; }

namespace {

HttpHeaders key_headers(const std::string& key) { return {{"x-api-key", key}}; }

// A body that breaks off after the status is the answer's fault, not the network's.
Result<Json> answer(const HttpClient& client, const HttpRequest& req) {
  auto resp = client.send_keeping_status(req);
  if (!resp) return resp.prefixed("CurseForge недоступен: ");
  return curseforge_read_json(*resp);
}

}  // namespace

Result<Json> curseforge_get(const HttpClient& client, const std::string& key, std::string_view path,
                            const QueryPairs& query) {
  std::string url = api_base() + std::string(path);
  if (!query.empty()) url += "?" + form_encode(query);
  return answer(client, HttpRequest{"GET", url, key_headers(key), std::nullopt});
}

Result<Json> curseforge_post(const HttpClient& client, const std::string& key, std::string_view path,
                             const Json& body) {
  return answer(client, json_post_request(api_base() + std::string(path), body, key_headers(key)));
}

Result<Json> curseforge_read_json(const HttpResponse& resp) {
  switch (resp.status) {
    case 200: {
      // Looked at only for status 200: for the others the status alone decides the message,
      // whatever became of the body.
      if (resp.body_error) return fail("CurseForge: " + *resp.body_error);
      auto j = parse_json(resp.body);
      if (!j) {
        // The parser's details and the full URL go to the log; the player's text names just the
        // host.
        diag("CurseForge: " + resp.url + ": " + j.error());
        return fail(ErrorKind::Integrity, "CurseForge: ответ " + host_of(resp.url) + " не похож на JSON");
      }
      return j;
    }
    case 401:
    case 403: return fail("CurseForge отклонил запрос лаунчера (403)");
    case 404: return fail("CurseForge: проект не найден");
    default: return fail(ErrorKind::Network, "CurseForge: " + status_failure(resp.url, resp.status).message);
  }
}

bool is_curseforge_cdn_url(std::string_view url) {
  for (Service s : {Service::ForgeCdnEdge, Service::ForgeCdnMediaFilez, Service::ForgeCdnMedia})
    if (on_service_host(url, s)) return true;
  return false;
}

Json curseforge_ids_json(const std::vector<uint64_t>& ids) {
  Json a = Json::array();
  for (uint64_t id : ids) a.push_back(id);
  return a;
}

std::optional<uint64_t> parse_project_id(std::string_view text) {
  // Only one plus is dropped: "+12" gives 12, while "+" and "++12" give nothing.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    uint64_t d = static_cast<uint64_t>(c - '0');
    // Tests for overflow before multiplying. With v = 1844674407370955161 the digit 5 still fits
    // and gives UINT64_MAX, while 6 lowers the bound to 1844674407370955160 and is refused.
    if (v > (UINT64_MAX - d) / 10) return std::nullopt;
    v = v * 10 + d;
  }
  return v;
}

std::optional<uint64_t> unsigned_at(const Json& o, const char* key) {
  if (!o.is_object()) return std::nullopt;
  auto it = o.find(key);
  // Negative numbers, fractions and digits inside a string yield nothing instead of being
  // converted.
  if (it == o.end() || !it->is_number_unsigned()) return std::nullopt;
  return it->get<uint64_t>();
}

}  // namespace ostrel::curseforge
