// Microsoft device-code sign-in: a code for the user to confirm in the
// browser, then polling the token endpoint until they did.
#pragma once
#include <string>
#include <string_view>

#include "auth/login_state.h"
#include "core/app.h"
#include "core/json.h"
#include "core/result.h"

namespace ostrel {

// The text up to its first line feed, trimmed.
std::string first_line(std::string_view text);

// DeviceCode {userCode, verificationUri, expiresIn}; the code waits in `state`.
Result<OrderedJson> ms_login_start(LoginState& state);
// Polls until the user confirmed, then stores the account first in the list
// and answers its AccountSummary.
Result<OrderedJson> ms_login_finish(App& app, LoginState& state);
// The running poll sees it after its current pause.
void ms_login_cancel(LoginState& state);

// The address of the device-login page offered when Microsoft names none.
std::string default_verification_uri();
// Opens the page in the browser, only when it is one of Microsoft's login pages.
Status open_login_page(const std::string& url);

}  // namespace ostrel
