/*
 * Binds the sign-in and account commands to their functions. Start, finish and cancel share the
 * one LoginState held by the app: start leaves a pending code there, finish polls with it, and
 * cancel raises a flag that finish reads.
 */
#include "auth/commands.h"

#include "auth/accounts.h"
#include "auth/device_login.h"
#include "auth/login_state.h"

namespace ostrel {

namespace {
constexpr Arg<Kind::Text> kUrl{"url"};
constexpr Arg<Kind::Text> kId{"id"};
}  // namespace

void bind_auth_commands(Dispatcher& d) {
  d.bind({"ms_login_start", Runs::Task, {}}, [](App& app, const Args&) -> Result<Answer> {
    OSTREL_TRY(OrderedJson code, ms_login_start(app.state<LoginState>()));
    return Answer::of(code);
  });
  // Polling lasts until the user confirms, cancels or the code expires, and its pauses run on the
  // blocking pool, hence the different run mode.
  d.bind({"ms_login_finish", Runs::TaskWithBlockingSteps, {}}, [](App& app, const Args&) -> Result<Answer> {
    OSTREL_TRY(OrderedJson summary, ms_login_finish(app, app.state<LoginState>()));
    return Answer::of(summary);
  });
  // Answers at once, without waiting for a running poll to stop.
  d.bind({"ms_login_cancel", Runs::Immediate, {}}, [](App& app, const Args&) -> Result<Answer> {
    ms_login_cancel(app.state<LoginState>());
    return Answer::null();
  });
  d.bind({"open_login_page", Runs::Immediate, {kUrl}}, [](App&, const Args& a) -> Result<Answer> {
    OSTREL_CHECK(open_login_page(a[kUrl]));
    return Answer::null();
  });
  d.bind({"list_accounts", Runs::Immediate, {}},
         [](App& app, const Args&) -> Result<Answer> { return Answer::of(list_accounts(app)); });
  d.bind({"remove_account", Runs::Immediate, {kId}}, [](App& app, const Args& a) -> Result<Answer> {
    OSTREL_CHECK(remove_account(app, a[kId]));
    return Answer::null();
  });
}

}  // namespace ostrel
