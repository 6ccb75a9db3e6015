#include "auth/commands.h"

#include "auth/accounts.h"
#include "auth/device_login.h"
#include "auth/login_state.h"

namespace ostrel {

void bind_auth_commands(Dispatcher& d) {
  d.bind("ms_login_start", [](App& app, const Args&) -> Result<Answer> {
    OSTREL_TRY(OrderedJson code, ms_login_start(app.state<LoginState>()));
    return Answer::of(code);
  });
  d.bind("ms_login_finish", [](App& app, const Args&) -> Result<Answer> {
    OSTREL_TRY(OrderedJson summary, ms_login_finish(app, app.state<LoginState>()));
    return Answer::of(summary);
  });
  d.bind("ms_login_cancel", [](App& app, const Args&) -> Result<Answer> {
    ms_login_cancel(app.state<LoginState>());
    return Answer::null();
  });
  d.bind("open_login_page", [](App&, const Args& a) -> Result<Answer> {
    OSTREL_CHECK(open_login_page(a.text("url")));
    return Answer::null();
  });
  d.bind("list_accounts", [](App& app, const Args&) -> Result<Answer> { return Answer::of(list_accounts(app)); });
  d.bind("remove_account", [](App& app, const Args& a) -> Result<Answer> {
    OSTREL_CHECK(remove_account(app, a.text("id")));
    return Answer::null();
  });
}

}  // namespace ostrel
