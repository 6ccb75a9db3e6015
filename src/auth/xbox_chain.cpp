/*
 * Turns a Microsoft token answer into a StoredAccount and renews a stored one that is about to
 * expire. Data runs one way: xbox_live_authenticate exchanges the Microsoft token for an Xbox user
 * token and passes that answer to xsts_minecraft_login, which goes on through XSTS, the Minecraft
 * login, the profile and the skin. Each step needs a value from the one before, so the order is
 * fixed. refresh_account_if_needed wraps the chain with a read of the account store before it and
 * an update after it. The helpers at the top cut credentials out of service answers before these
 * are quoted in error messages.
 */
#include "auth/xbox_chain.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <limits>
#include <span>
#include <vector>

#include "auth/json_fields.h"
#include "auth/skin_face.h"
#include "core/digest.h"
#include "core/services.h"
#include "core/text.h"
#include "platform/platform.h"

#ifndef OSTREL_BUILTIN_MS_CLIENT_ID
#define OSTREL_BUILTIN_MS_CLIENT_ID ""
#endif

namespace ostrel {
namespace {

constexpr const char* kXboxRelyingParty = "http://auth.xboxlive.com";
constexpr const char* kXboxSite = "xbox.com";
constexpr size_t kAnswerCap = 300;
// Compared with a strict "greater than", so exactly 600'000 ms left still counts as enough and
// 599'999 ms triggers a renewal.
constexpr int64_t kRenewWithinMs = 599'999;

// Names placed inside request bodies come from the default address, while the requests themselves
// go to service_url().
std::string default_host(Service s) { return https_host(service_info(s).default_url); }

// Keys whose values are credentials, whatever service sends them back.
bool is_secret_key(std::string_view key) {
  // Matching is by substring and ignores case, so "RpsTicket", "access_token" and "Token" are all
  // caught.
  const std::string k = lower_ascii(key);
  for (const char* word : {"token", "ticket", "secret", "password", "authorization", "device_code", "assertion"})
    if (k.find(word) != std::string::npos) return true;
  return false;
}

void replace_all(std::string& s, std::string_view what, std::string_view with) {
  // An empty pattern is found at every position and would keep the loop below from ending.
  if (what.empty()) return;
  // The search resumes after the inserted text. Turning "/" into "\/" would otherwise find its own
  // slash again and never finish.
  for (size_t p = 0; (p = s.find(what, p)) != std::string::npos; p += with.size()) s.replace(p, what.size(), with);
}

bool token_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == '.' || c == '+' || c == '/' || c == '=' || c == '*' || c == '!' || c == '$';
}

bool hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The length of the token character at s[i]: a form-encoded byte (%XX) is one.
size_t token_char_at(std::string_view s, size_t i) {
  // The caller guarantees i < s.size(). A "%" without two hexadecimal digits after it gives 0 and
  // ends the run.
  if (token_char(s[i])) return 1;
  if (s[i] == '%' && i + 2 < s.size() && hex_digit(s[i + 1]) && hex_digit(s[i + 2])) return 3;
  return 0;
}

// A long unbroken run of token characters is a credential nobody told us of
// (an echoed JWT or refresh token, raw or form-encoded); no message needs one.
void cut_long_runs(std::string& s) {
  constexpr size_t kLongRun = 64;
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    size_t j = i;
    for (size_t n; j < s.size() && (n = token_char_at(s, j)) > 0;) j += n;
    // Sixty-four plain characters in a row become a single ellipsis, while sixty-three are copied
    // unchanged.
    if (j - i >= kLongRun) out += "…";
    else out.append(s, i, j - i);
    // s[j] is the character that stopped the run, so it is copied without another test. When s[i]
    // is no token character the run is empty and just this one byte moves over, which carries
    // multi-byte text through intact.
    if (j < s.size()) out.push_back(s[j]);
    i = j + 1;
  }
  s = std::move(out);
}

// The ways a secret is spelled where an answer echoes it: as it is, form-encoded
// (upper- or lower-case hexadecimal, a space as "+" or "%20") and JSON-escaped
// (with or without "\/").
std::vector<std::string> spellings(std::string_view secret) {
  std::vector<std::string> out{std::string(secret)};
  const std::string form = url_encode_component(secret);
  std::string lower = form, spaces = form;
  // Only the two digits after each "%" are lowered; the secret's own letters keep their case.
  // "a%2FB" becomes "a%2fB".
  for (size_t i = 0; i + 2 < lower.size(); ++i)
    if (lower[i] == '%') {
      lower[i + 1] = static_cast<char>(std::tolower(static_cast<unsigned char>(lower[i + 1])));
      lower[i + 2] = static_cast<char>(std::tolower(static_cast<unsigned char>(lower[i + 2])));
    }
  replace_all(spaces, "+", "%20");
  out.insert(out.end(), {form, lower, spaces});
  // Bytes that are not valid UTF-8 have no JSON spelling, so such a secret is sought only raw and
  // form-encoded.
  if (is_valid_utf8(secret)) {
    std::string json = dump_compact(Json(std::string(secret)));
    // Drops the surrounding quotes, since the secret may sit in the middle of a longer string.
    json = json.substr(1, json.size() - 2);
    std::string slashes = json;
    replace_all(slashes, "/", "\\/");
    out.insert(out.end(), {json, slashes});
  }
  // The longest first: no spelling is left half replaced by a shorter one.
  std::sort(out.begin(), out.end(), [](const std::string& a, const std::string& b) {
    // The tie-break by content puts equal strings side by side, which std::unique needs. For "a/b"
    // the six entries shrink to four: "a%2Fb", "a%2fb", "a\/b" and "a/b".
    return a.size() != b.size() ? a.size() > b.size() : a < b;
  });
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

void without_secrets(std::string& s, std::span<const std::string_view> secrets) {
  // Known secrets go before the long runs. Cutting a run first could swallow part of a secret and
  // leave a remainder that no longer matches any spelling.
  for (auto secret : secrets)
    if (!secret.empty())
      for (const std::string& spelling : spellings(secret)) replace_all(s, spelling, "…");
  cut_long_runs(s);
}

// Over a copy of an outside answer; an explicit stack, as the answer decides its depth.
void cut_secrets(Json& root, std::span<const std::string_view> secrets) {
  // The pointers stay valid throughout because values are only overwritten in place; no element is
  // added or removed.
  std::vector<Json*> todo{&root};
  while (!todo.empty()) {
    Json* v = todo.back();
    todo.pop_back();
    if (v->is_object()) {
      for (auto it = v->begin(); it != v->end(); ++it) {
        // A string under a credential key is replaced whole, however short. An object, array or
        // number under such a key is walked like any other value.
        if (is_secret_key(it.key()) && it->is_string()) *it = "…";
        else todo.push_back(&*it);
      }
    } else if (v->is_array()) {
      for (auto& e : *v) todo.push_back(&e);
    } else if (v->is_string()) {
      without_secrets(v->get_ref<std::string&>(), secrets);
    }
  }
}

}  // namespace

std::optional<std::string> ms_client_id() {
  std::string id = OSTREL_BUILTIN_MS_CLIENT_ID;
  // A valid variable replaces the built-in id even when it is blank, and a blank one then yields
  // nothing.
  if (auto v = platform::env("OSTREL_MS_CLIENT_ID"); v && is_valid_utf8(*v)) id = *v;
  id = trim_unicode(id);
  if (id.empty()) return std::nullopt;
  return id;
}

Result<std::string> client_id_for_sign_in() {
  if (auto id = ms_client_id()) return *id;
  // Reached when the variable is set but blank: ms_client_id() answers nothing then, yet a
  // built-in id can still serve the sign-in.
  std::string builtin = trim_unicode(OSTREL_BUILTIN_MS_CLIENT_ID);
  if (!builtin.empty()) return builtin;
  return fail("Вход через Microsoft недоступен: в этой сборке лаунчера не задан идентификатор приложения Microsoft");
}

std::string ms_login_url(std::string_view path) { return service_url(Service::MicrosoftLogin) + std::string(path); }

std::string xbox_user_auth_site() { return default_host(Service::XboxUserAuth); }

int64_t unix_time_ms() {
  // Wall-clock time, because expiry times are stored on disk and compared in later runs, where a
  // steady clock's reading would mean nothing.
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

int64_t saturating_add(int64_t a, int64_t b) {
  int64_t r;
  if (!__builtin_add_overflow(a, b, &r)) return r;
  // A sum overflows only when both operands have the same sign, so the sign of b alone tells which
  // end was passed.
  return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

int64_t saturating_sub(int64_t a, int64_t b) {
  int64_t r;
  if (!__builtin_sub_overflow(a, b, &r)) return r;
  // The direction is reversed here: taking away a negative b can only pass the upper end, and a
  // positive b the lower.
  return b < 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

int64_t expiry_after(int64_t now_ms, int64_t seconds) {
  int64_t ms;
  // The seconds come from a service, so the product may not fit. In the usual case a now_ms of
  // 1'000 and 86'400 seconds give 86'401'000.
  if (__builtin_mul_overflow(seconds, int64_t{1000}, &ms))
    ms = seconds > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
  return saturating_add(now_ms, ms);
}

Result<Json> post_form(const HttpClient& client, const std::string& url,
                       const std::vector<std::pair<std::string, std::string>>& fields) {
  auto r = client.post_form(url, fields);
  if (!r) return r.prefixed("сеть недоступна: ");
  auto j = parse_json(r->body);
  if (!j) {
    // What was sent (codes, refresh tokens) may come back in the complaint.
    std::vector<std::string_view> sent;
    // The views point into fields, which outlives them. Every value sent is treated as a secret,
    // without asking which field it belongs to.
    for (const auto& [k, v] : fields) sent.push_back(v);
    return j.reworded("некорректный ответ " + url + ": " + scrub_text(j.error(), sent));
  }
  return std::move(j).value();
}

Result<JsonAnswer> post_json(const HttpClient& client, const std::string& url, const Json& body) {
  auto r = client.post_json(url, body);
  // An error from this function means the request itself failed. An HTTP refusal comes back as a
  // normal JsonAnswer, and the caller must check its status.
  if (!r) return r.prefixed("сеть недоступна: ");
  // Decoded before parsing so that a body with broken bytes can still be held as a JSON string and
  // quoted later.
  std::string text = utf8_lossy(r->body);
  JsonAnswer a;
  a.status = r->status;
  auto j = parse_json(text);
  a.value = j ? std::move(j).value() : Json(std::move(text));
  return a;
}

std::string answer_text(const Json& answer, std::initializer_list<std::string_view> secrets) {
  // cut_secrets edits in place, and the caller's answer must stay whole.
  Json copy = answer;
  std::span<const std::string_view> list(secrets.begin(), secrets.size());
  // Credential keys can be recognised only while the answer is still a tree. The second pass over
  // the dumped text also reaches the member names, which the walk leaves alone.
  cut_secrets(copy, list);
  return scrub_text(dump_compact(copy), list);
}

std::string scrub_text(std::string s, std::span<const std::string_view> secrets) {
  without_secrets(s, secrets);
  // Clipping comes last: a secret cut in two at the limit would no longer match and its beginning
  // would stay readable.
  return clipped(s, kAnswerCap);
}

std::string scrub_text(std::string s, std::initializer_list<std::string_view> secrets) {
  return scrub_text(std::move(s), std::span<const std::string_view>(secrets.begin(), secrets.size()));
}

std::string xsts_refusal_text(const Json& body) {
  // A missing code becomes 0, which falls to the default message.
  const uint64_t code = auth_json::count(body, "XErr").value_or(0);
  switch (code) {
    case 2148916233ULL:
      return std::string("У этой учётной записи Microsoft нет профиля Xbox. Зайдите на ") + kXboxSite +
             ", создайте его и попробуйте снова.";
    case 2148916235ULL:
      return "Xbox Live недоступен в вашей стране.";
    case 2148916236ULL:
    case 2148916237ULL:
      return std::string("Нужна верификация возраста на ") + kXboxSite + ".";
    case 2148916238ULL:
      return "Это детский аккаунт: взрослый должен добавить его в семейную группу Microsoft.";
    default:
      return "XSTS отклонил вход (код " + std::to_string(code) + ")";
  }
}

const Json* active_skin(const Json* skins) {
  if (!skins || !skins->is_array()) return nullptr;
  for (const auto& s : *skins) {
    // The first active entry wins. The result points into the caller's document and must not
    // outlive it.
    if (const std::string* state = auth_json::text(s, "state"); state && *state == "ACTIVE") return &s;
  }
  return nullptr;
}

std::string force_https(std::string url) {
  if (auto p = url.find("http://"); p != std::string::npos) url.replace(p, 7, "https://");
  return url;
}

Result<StoredAccount> xbox_live_authenticate(const HttpClient& client, const Json& ms_answer,
                                             const std::optional<std::string>& earlier_refresh_token,
                                             const WallClock& now_ms) {
  const std::string* access = auth_json::text(ms_answer, "access_token");
  if (!access) return fail("Microsoft не выдал токен");
  std::string refresh;
  // The answer may omit a new refresh token; the earlier one is then carried on. With neither, the
  // field stays empty and the account cannot be renewed later.
  if (const std::string* r = auth_json::text(ms_answer, "refresh_token")) refresh = *r;
  else if (earlier_refresh_token) refresh = *earlier_refresh_token;
  std::string_view token = *access;
  // Removes a prefix already present so that request() does not double it: "d=abc" is sent as
  // "d=abc" and then, if refused, as "t=abc".
  if (token.substr(0, 2) == "d=") token.remove_prefix(2);

  const std::string url = service_url(Service::XboxUserAuth) + "/user/authenticate";
  auto request = [&](const char* prefix) {
    Json body = {{"Properties", {{"AuthMethod", "RPS"},
                                 {"RpsTicket", std::string(prefix) + std::string(token)},
                                 {"SiteName", xbox_user_auth_site()}}},
                 {"RelyingParty", kXboxRelyingParty},
                 {"TokenType", "JWT"}};
    return post_json(client, url, body);
  };
  auto first = request("d=");
  if (!first) return first.prefixed("Xbox Live: ");
  JsonAnswer answer = std::move(first).value();
  // Any status but 200 leads to the second prefix, whereas a transport failure has already
  // returned without a retry.
  if (answer.status != 200) {
    auto second = request("t=");
    if (!second) return second.prefixed("Xbox Live (retry): ");
    answer = std::move(second).value();
    if (answer.status != 200) {
      const Json& v = answer.value;
      // post_json turns an empty body into an empty JSON string, so both that and a JSON null are
      // reported as empty.
      bool empty = v.is_null() || (v.is_string() && v.get_ref<const std::string&>().empty());
      return fail("Xbox Live 401. Токен Microsoft (" + bytes_ru(token.size()) +
                  ") не принят. Ответ сервиса: " + (empty ? std::string("пусто") : answer_text(v, {token})));
    }
  }
  auto account = xsts_minecraft_login(client, answer.value, refresh, now_ms);
  if (!account) {
    // A service that echoes the request would otherwise hand back the Microsoft token.
    std::string text = account.error();
    // without_secrets is used directly, as scrub_text would also clip the whole message, including
    // the words in front of the quoted answer.
    const std::string_view secret[] = {token};
    without_secrets(text, secret);
    return fail(text);
  }
  return account;
}

Result<StoredAccount> xsts_minecraft_login(const HttpClient& client, const Json& user_auth,
                                           const std::string& refresh_token, const WallClock& now_ms) {
  const std::string* user_token = auth_json::text(user_auth, "Token");
  if (!user_token) return fail("Xbox Live не выдал токен. Ответ: " + answer_text(user_auth));
  // The user hash of the first claim is needed later, beside the XSTS token, in the Minecraft
  // login.
  const Json* uhs = json_at(user_auth, "/DisplayClaims/xui/0/uhs");
  if (!uhs || !uhs->is_string()) return fail("Xbox Live не прислал userhash");
  const std::string user_hash = uhs->get<std::string>();

  Json xsts_body = {{"Properties", {{"SandboxId", "RETAIL"}, {"UserTokens", Json::array({*user_token})}}},
                    {"RelyingParty", "rp://" + default_host(Service::MinecraftServices) + "/"},
                    {"TokenType", "JWT"}};
  const std::string xsts_url = service_url(Service::Xsts) + "/xsts/authorize";
  OSTREL_TRY(JsonAnswer xsts, post_json(client, xsts_url, xsts_body));
  // Tested before the general check because this status has its own explanation, chosen by the
  // XErr code in the body.
  if (xsts.status == 401) return fail(xsts_refusal_text(xsts.value));
  if (xsts.status != 200) {
    // reworded() carries over the kind of the status failure, so callers can still branch on it
    // while the player reads the longer text.
    const Error refused = status_failure(xsts_url, xsts.status);
    return reworded(refused, "XSTS отклонил запрос: " + refused.message + ". Ответ: " + answer_text(xsts.value, {*user_token}));
  }
  const std::string* xsts_token = auth_json::text(xsts.value, "Token");
  if (!xsts_token) return fail("XSTS не выдал токен");

  const std::string mc_base = service_url(Service::MinecraftServices);
  // The hash and the XSTS token travel in one string: hash 123 and token abc give "XBL3.0
  // x=123;abc".
  Json login_body = {{"identityToken", "XBL3.0 x=" + user_hash + ";" + *xsts_token}};
  const std::string login_url = mc_base + "/authentication/login_with_xbox";
  OSTREL_TRY(JsonAnswer login, post_json(client, login_url, login_body));
  if (login.status == 403) return fail("Minecraft отклонил вход (403 Forbidden)");
  if (login.status != 200) {
    const Error refused = status_failure(login_url, login.status);
    return reworded(refused, "Minecraft отклонил вход: " + refused.message + ". Ответ: " + answer_text(login.value, {*xsts_token}));
  }
  const std::string* mc_token = auth_json::text(login.value, "access_token");
  if (!mc_token) return fail("Minecraft не выдал токен");
  // One day in seconds, used when the login answer gives no readable lifetime.
  int64_t lifetime = 86'400;
  if (auto v = auth_json::int64(login.value, "expires_in")) lifetime = *v;

  auto prof = client.get(mc_base + "/minecraft/profile", {{"Authorization", "Bearer " + *mc_token}});
  if (!prof) return prof.prefixed("профиль Minecraft: ");
  // Here a missing profile means that the account does not own the game, so it gets its own
  // message.
  if (prof->status == 404) return fail("На этом аккаунте нет Minecraft: Java Edition");
  auto profile = parse_json(prof->body);
  if (!profile) return profile.reworded("профиль Minecraft: " + scrub_text(profile.error(), {*mc_token}));

  StoredAccount acc;
  const std::string* id = auth_json::text(*profile, "id");
  if (!id) return fail("в профиле нет UUID");
  const std::string* name = auth_json::text(*profile, "name");
  if (!name) return fail("в профиле нет никнейма");
  acc.uuid = *id;
  acc.name = *name;
  // From here on nothing fails the sign-in. Without an active skin or a successful download the
  // account is still returned, with skin and face left unset.
  const Json* entry = active_skin(json_at(*profile, "/skins"));
  if (entry) {
    const std::string* variant = auth_json::text(*entry, "variant");
    acc.slim = variant && *variant == "SLIM";
    if (const std::string* url = auth_json::text(*entry, "url")) {
      auto skin = client.get(force_https(*url));
      if (skin && skin->success()) {
        acc.skin = "data:image/png;base64," + base64_encode(skin->body);
        // The skin is kept even when no face colours can be derived from it.
        if (auto face = face_colors(skin->body)) acc.face = std::move(*face);
      }
    }
  }
  acc.refresh_token = refresh_token;
  acc.mc_token = *mc_token;
  // The clock is read now, after the requests, and not at the start of the chain.
  acc.mc_expires_at = expiry_after(now_ms(), lifetime);
  return acc;
}

Result<StoredAccount> refresh_account_if_needed(App& app, const std::string& account_id, int64_t now_ms) {
  const AccountStore store = AccountStore::of(app);
  std::optional<StoredAccount> stored;
  // load() reports no errors, so an unreadable store ends in the same "not found" failure as an
  // unknown id.
  for (auto& a : store.load()) {
    if (a.uuid == account_id) {
      stored = std::move(a);
      break;
    }
  }
  if (!stored) return fail("Аккаунт Microsoft не найден — войдите заново");
  // The subtraction saturates, so extreme stored times cannot wrap round and turn an expired token
  // into a fresh one.
  if (saturating_sub(stored->mc_expires_at, now_ms) > kRenewWithinMs) return *stored;
  // Without a refresh token there is nothing to renew with, so the stored account is returned even
  // if expired.
  if (stored->refresh_token.empty()) return *stored;
  OSTREL_TRY(std::string client_id, client_id_for_sign_in());
  OSTREL_TRY(HttpClient client, http_client());
  // The network steps run before update() takes the store's lock, so slow requests do not hold up
  // other changes to the list.
  OSTREL_TRY(Json answer, post_form(client, ms_login_url("/oauth20_token.srf"),
                                    {{"client_id", client_id},
                                     {"grant_type", "refresh_token"},
                                     {"refresh_token", stored->refresh_token}}));
  // An OAuth refusal leaves the stored token to the game, expired or not.
  if (answer.is_object() && answer.contains("error")) return *stored;
  // The stored refresh token is passed along so that it survives an answer without a new one. The
  // new expiry uses the default clock, not now_ms.
  OSTREL_TRY(StoredAccount fresh, xbox_live_authenticate(client, answer, stored->refresh_token));
  // Written into the list as it is now, so a sign-in or removal that happened
  // meanwhile is kept; an account removed meanwhile is not brought back.
  OSTREL_CHECK(store.update([&](std::vector<StoredAccount>& list) -> Result<bool> {
    for (auto& a : list) {
      if (a.uuid == account_id) {
        // Copied rather than moved, since fresh is also the return value.
        a = fresh;
        return true;
      }
    }
    // The account is gone from the list, so nothing is written, but the caller still receives the
    // renewed one for this launch.
    return false;
  }));
  return fresh;
}

}  // namespace ostrel
