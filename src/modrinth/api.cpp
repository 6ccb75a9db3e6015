#include "modrinth/api.h"

#include "core/services.h"

namespace ostrel::modrinth {

std::string api_base() { return service_url(Service::ModrinthApi) + "/v2"; }

std::string api_url(std::string_view path, const std::vector<std::pair<std::string, std::string>>& query) {
  std::string url = api_base() + std::string(path);
  if (!query.empty()) url += "?" + form_encode(query);
  return url;
}

Result<HttpResponse> get(const HttpClient& client, const std::string& url) {
  auto resp = client.get(url);
  if (!resp) return fail("Modrinth недоступен: " + resp.error());
  return std::move(resp).value();
}

Result<Json> body_json(const HttpResponse& resp) {
  if (!resp.success()) return fail("Modrinth: HTTP " + std::to_string(resp.status));
  auto j = parse_json(resp.body);
  if (!j) return fail("Modrinth: " + j.error());
  return std::move(j).value();
}

Result<Json> get_json(const HttpClient& client, const std::string& url) {
  OSTREL_TRY(HttpResponse resp, get(client, url));
  return body_json(resp);
}

bool has_text(const Json& o, const char* key) {
  if (!o.is_object()) return false;
  auto it = o.find(key);
  return it != o.end() && it->is_string();
}

std::string text_at(const Json& o, const char* key) {
  return has_text(o, key) ? o.at(key).get<std::string>() : std::string();
}

std::string cdn_prefix() { return "https://" + service_host(Service::ModrinthCdn) + "/"; }

}  // namespace ostrel::modrinth
