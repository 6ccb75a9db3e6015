/*
 * Builds Modrinth API addresses, sends the requests and turns the answers into JSON or an error
 * text that starts with "Modrinth". get and post_json hand back an answer whatever its status, so
 * a caller can treat one status specially before body_json refuses those that are not a success.
 * get_json joins both steps for callers that need no such choice.
 */
#include "modrinth/api.h"

#include "core/log.h"
#include "core/services.h"

namespace ostrel::modrinth {

std::string api_base() { return service_url(Service::ModrinthApi) + "/v2"; }

std::string api_url(std::string_view path, const std::vector<std::pair<std::string, std::string>>& query) {
  // The path goes in unencoded, so callers encode its parts; only the fields are encoded here.
  // "/search" with limit 5 ends in "/search?limit=5".
  std::string url = api_base() + std::string(path);
  if (!query.empty()) url += "?" + form_encode(query);
  return url;
}

namespace {

Result<HttpResponse> answer(const HttpClient& client, const HttpRequest& req) {
  auto resp = client.send_keeping_status(req);
  if (!resp) return resp.prefixed("Modrinth недоступен: ");
  return std::move(resp).value();
}

}  // namespace

Result<HttpResponse> get(const HttpClient& client, const std::string& url) {
  return answer(client, HttpRequest{"GET", url, {}, std::nullopt});
}

Result<HttpResponse> post_json(const HttpClient& client, const std::string& url, const Json& body) {
  return answer(client, json_post_request(url, body));
}

Result<Json> read_body(const HttpResponse& resp) {
  // Looked at before parsing, or a body that broke off would be reported as not being JSON.
  if (resp.body_error) return fail("Modrinth: " + *resp.body_error);
  auto j = parse_json(resp.body);
  if (!j) {
    // The full address and the parser's message go to the log, while the returned error names only
    // the host.
    diag("Modrinth: " + resp.url + ": " + j.error());
    return fail(ErrorKind::Integrity, "Modrinth: ответ " + host_of(resp.url) + " не похож на JSON");
  }
  return std::move(j).value();
}

Result<Json> body_json(const HttpResponse& resp) {
  if (!resp.success()) return fail(ErrorKind::Network, "Modrinth: " + status_failure(resp.url, resp.status).message);
  return read_body(resp);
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
  // at() throws on a missing key, so has_text has to come first.
  return has_text(o, key) ? o.at(key).get<std::string>() : std::string();
}

std::string cdn_prefix() { return "https://" + service_host(Service::ModrinthCdn) + "/"; }

}  // namespace ostrel::modrinth
