// From a Microsoft token answer to a playable account: Xbox Live user
// authentication, XSTS, the Minecraft services login and the profile with its
// skin; and the renewal of a stored account before a launch.
#pragma once
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "auth/store.h"
#include "core/app.h"
#include "core/http.h"
#include "core/json.h"
#include "core/result.h"

namespace ostrel {

// OSTREL_MS_CLIENT_ID trimmed, or the built-in id when the variable is unset
// (or not text); nothing when that is blank.
std::optional<std::string> ms_client_id();
// The id every request to Microsoft names: ms_client_id(), else the built-in
// one; an error when this build has none.
Result<std::string> client_id_for_sign_in();

// Addresses of Microsoft's sign-in endpoints ("/oauth20_token.srf" ...).
std::string ms_login_url(std::string_view path);
// The host name Xbox Live user authentication is known by (SiteName, scope).
std::string xbox_user_auth_site();

// Milliseconds since the Unix epoch.
int64_t unix_time_ms();
// a + b and a - b, pinned to the int64 range instead of overflowing.
int64_t saturating_add(int64_t a, int64_t b);
int64_t saturating_sub(int64_t a, int64_t b);
// now + seconds × 1000, saturated.
int64_t expiry_after(int64_t now_ms, int64_t seconds);

// The form POST of the OAuth endpoints: the answer's JSON whatever the status.
Result<Json> post_form(const HttpClient& client, const std::string& url,
                       const std::vector<std::pair<std::string, std::string>>& fields);

struct JsonAnswer {
  long status = 0;
  Json value;  // a body that is not JSON comes as a JSON string of its text
};
Result<JsonAnswer> post_json(const HttpClient& client, const std::string& url, const Json& body);

// The one way a service's answer gets into an error text, whatever its status:
// compact JSON with the values of credential keys (token, ticket, secret,
// password, authorization, device code), the given secrets (as they are,
// form-encoded or JSON-escaped) and any long run of token characters (%XX
// counted as one) cut out, at most 300 bytes.
std::string answer_text(const Json& answer, std::initializer_list<std::string_view> secrets = {});
// The same for a plain text (a reader's complaint about a body).
std::string scrub_text(std::string text, std::initializer_list<std::string_view> secrets = {});
std::string scrub_text(std::string text, std::span<const std::string_view> secrets);

// The text for an XSTS refusal (HTTP 401) with this body.
std::string xsts_refusal_text(const Json& body);

const Json* active_skin(const Json* skins);
std::string force_https(std::string url);

using WallClock = std::function<int64_t()>;

Result<StoredAccount> xbox_live_authenticate(const HttpClient& client, const Json& ms_answer,
                                             const std::optional<std::string>& earlier_refresh_token,
                                             const WallClock& now_ms = unix_time_ms);
Result<StoredAccount> xsts_minecraft_login(const HttpClient& client, const Json& user_auth,
                                           const std::string& refresh_token, const WallClock& now_ms = unix_time_ms);

// The account a launch plays with: the stored one while more than ten minutes
// of its Minecraft token are left at `now_ms`, else renewed and stored back in
// its place in the list.
Result<StoredAccount> refresh_account_if_needed(App& app, const std::string& account_id, int64_t now_ms);

}  // namespace ostrel
