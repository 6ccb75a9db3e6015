/*
 * Runs the device-code sign-in in two calls. ms_login_start asks for a code, stores it in
 * LoginState with its deadline and returns what the user must see; ms_login_finish copies it,
 * polls the token endpoint, exchanges the answer for an account and saves it. ms_login_cancel can
 * interrupt the polling from another thread through the atomic flag. Finish without an earlier
 * start fails.
 */
#include "auth/device_login.h"

#include <limits>

#include "auth/accounts.h"
#include "auth/json_fields.h"
#include "auth/xbox_chain.h"
#include "core/http.h"
#include "core/services.h"
#include "core/text.h"
#include "platform/open.h"

namespace ostrel {
namespace {

using Clock = std::chrono::steady_clock;

// The lifetime comes from an outside answer, and adding a huge one to now would overflow the
// clock's signed count. It is compared with the whole seconds left first: 900 gives now + 900 s,
// while the largest uint64 gives the clock's maximum.
Clock::time_point saturating_deadline(Clock::time_point now, uint64_t seconds) {
  const auto room = std::chrono::duration_cast<std::chrono::seconds>(Clock::time_point::max() - now).count();
  if (seconds >= static_cast<uint64_t>(room)) return Clock::time_point::max();
  return now + std::chrono::seconds(static_cast<int64_t>(seconds));
}

// The order matters: the first entry is also the default verification page. The slash closing the
// last entry ends the host name, so a longer host that begins with the same text does not match.
std::vector<std::string> login_page_prefixes() {
  return {service_url(Service::MicrosoftWeb) + "/link", service_url(Service::MicrosoftWebBare) + "/link",
          service_url(Service::MicrosoftOnline) + "/"};
}

}  // namespace

std::string first_line(std::string_view text) {
  // Without a line feed, find gives npos and substr takes the whole text.
  return trim_unicode(text.substr(0, text.find('\n')));
}

std::string default_verification_uri() { return login_page_prefixes().front(); }

Result<OrderedJson> ms_login_start(LoginState& state) {
  OSTREL_TRY(std::string client_id, client_id_for_sign_in());
  OSTREL_TRY(HttpClient client, http_client());
  OSTREL_TRY(Json answer, post_form(client, ms_login_url("/oauth20_connect.srf"),
                                    {{"client_id", client_id},
                                     {"scope", "service::" + xbox_user_auth_site() + "::MBI_SSL"},
                                     {"response_type", "device_code"},
                                     {"redirect_uri", ms_login_url("/oauth20_desktop.srf")}}));
  if (answer.is_object()) {
    auto it = answer.find("error_description");
    // The longer description is preferred; the bare error code serves when there is none.
    if (it == answer.end()) it = answer.find("error");
    if (it != answer.end() && it->is_string())
      return fail("Microsoft: " + scrub_text(first_line(it->get<std::string>())));
  }
  const std::string* device_code = answer.is_object() ? auth_json::text(answer, "device_code") : nullptr;
  if (!device_code) return fail("Microsoft не прислал код устройства");
  // A missing, negative or non-integer number falls back to these defaults.
  const uint64_t lifetime = auth_json::count(answer, "expires_in").value_or(900);
  uint64_t interval = auth_json::count(answer, "interval").value_or(5);
  // A zero interval would make the polling loop send requests without a pause.
  if (interval == 0) interval = 1;

  state.set_pending(PendingLogin{*device_code, saturating_deadline(state.clock.monotonic(), lifetime), interval});
  // A cancel left over from an earlier attempt would otherwise end the new polling after its first
  // pause.
  state.cancelled = false;

  const std::string* user_code = auth_json::text(answer, "user_code");
  if (!user_code) return fail("Microsoft не прислал код для ввода");
  const std::string* uri = auth_json::text(answer, "verification_uri");
  OrderedJson out = OrderedJson::object();
  out["userCode"] = *user_code;
  // Moved with the sign-in pages' services, so the allow-list of open_login_page still holds it.
  out["verificationUri"] = uri ? rebase_url(*uri) : default_verification_uri();
  out["expiresIn"] = lifetime;
  return out;
}

Result<OrderedJson> ms_login_finish(App& app, LoginState& state) {
  OSTREL_TRY(std::string client_id, client_id_for_sign_in());
  // Working on a copy keeps the mutex free during the pauses and requests below.
  auto pending = state.copy_pending();
  if (!pending) return fail("Сначала нужно получить код входа");
  OSTREL_TRY(HttpClient client, http_client());
  uint64_t interval = pending->interval;
  Json token_answer;
  // Each round pauses first, then checks the cancel flag and the deadline, then asks. A cancel or
  // expiry during the pause therefore ends the loop before another request is sent.
  while (true) {
    // The pause holds a blocking-pool thread, never a task worker; a failed
    // pause only shortens the wait.
    (void)app.runtime().run_blocking<void>([&state, interval]() -> Status {
      state.clock.sleep(interval);
      return {};
    });
    if (state.cancelled) return fail("Вход отменён");
    if (state.clock.monotonic() >= pending->deadline) return fail("Код истёк — начните вход заново");
    OSTREL_TRY(Json answer, post_form(client, ms_login_url("/oauth20_token.srf"),
                                      {{"client_id", client_id},
                                       {"grant_type", "urn:ietf:params:oauth:grant-type:device_code"},
                                       {"device_code", pending->device_code}}));
    const std::string* error = answer.is_object() ? auth_json::text(answer, "error") : nullptr;
    // An answer with no text under "error" ends the polling, whatever else it holds;
    // xbox_live_authenticate gets it as it is.
    if (!error) {
      token_answer = std::move(answer);
      break;
    }
    if (*error == "authorization_pending") continue;
    if (*error == "slow_down") {
      // The longer pause holds for the later rounds too: 5 becomes 10, then 15. Near the top of
      // uint64 the sum would wrap round to a tiny pause, so it stops at the maximum.
      interval = interval > std::numeric_limits<uint64_t>::max() - 5 ? std::numeric_limits<uint64_t>::max() : interval + 5;
      continue;
    }
    if (*error == "authorization_declined") return fail("Вход отклонён в браузере");
    if (*error == "expired_token" || *error == "bad_verification_code" || *error == "invalid_grant")
      return fail("Код истёк или недействителен — начните вход заново");
    const std::string* desc = auth_json::text(answer, "error_description");
    // The description is outside text that might repeat the device code, so the code is handed to
    // scrub_text with it.
    return fail("Microsoft: " + scrub_text(first_line(desc ? *desc : *error), {pending->device_code}));
  }
  // The code has been exchanged by now, so if a later step fails the user must begin again with
  // ms_login_start.
  state.clear_pending();
  OSTREL_TRY(StoredAccount account, xbox_live_authenticate(client, token_answer, std::nullopt, state.clock.unix_ms));
  OrderedJson summary = to_account_summary(account);
  // The summary is answered only once the account is saved; a failed save fails the sign-in.
  OSTREL_CHECK(store_signed_in_account(app, account));
  return summary;
}

// Sets the flag and nothing else: the pending code stays, and the flag stays up until the next
// ms_login_start.
void ms_login_cancel(LoginState& state) { state.cancelled = true; }

Status open_login_page(const std::string& url) {
  bool allowed = false;
  // A case-sensitive prefix match; an address shorter than the prefix simply compares unequal.
  for (const auto& p : login_page_prefixes()) allowed = allowed || url.compare(0, p.size(), p) == 0;
  if (!allowed) return fail("Недопустимый адрес");
  auto opened = platform::open_detached(url);
  if (!opened) return opened.prefixed("Не удалось открыть браузер: ");
  return {};
}

}  // namespace ostrel
