// Requests to the Modrinth API (version 2) with the catalogue's own error texts:
// "Modrinth недоступен: {}" when no answer comes, "Modrinth: HTTP {}" for a
// status outside 200 to 299, "Modrinth: {}" for a body that is not JSON.
#pragma once
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/http.h"
#include "core/json.h"
#include "core/result.h"

namespace ostrel::modrinth {

// The API base in use with its version: "<ModrinthApi>/v2".
std::string api_base();
// "<base><path>?<form-encoded fields>" (no '?' without fields).
std::string api_url(std::string_view path, const std::vector<std::pair<std::string, std::string>>& query = {});

// The answer, whatever its status; the error is "Modrinth недоступен: {}" when
// no answer came (a body that broke off is the answer's, see read_body).
Result<HttpResponse> get(const HttpClient& client, const std::string& url);
// POST of a compact JSON body, with the same rule.
Result<HttpResponse> post_json(const HttpClient& client, const std::string& url, const Json& body);
// The body as JSON whatever the status: "Modrinth: {}" when it broke off or is
// not JSON.
Result<Json> read_body(const HttpResponse& resp);
// Status checked, then read_body.
Result<Json> body_json(const HttpResponse& resp);
Result<Json> get_json(const HttpClient& client, const std::string& url);

// Lenient reading of Modrinth's answers: the string under the key of an object,
// else empty / false.
std::string text_at(const Json& o, const char* key);
bool has_text(const Json& o, const char* key);

// "https://<ModrinthCdn host>/": the prefix of addresses on Modrinth's file CDN.
std::string cdn_prefix();

}  // namespace ostrel::modrinth
