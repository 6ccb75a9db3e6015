// Commands of accounts and sign-in: ms_login_start, ms_login_finish,
// ms_login_cancel, open_login_page, list_accounts, remove_account.
#pragma once
#include "core/dispatch.h"

namespace ostrel {
void bind_auth_commands(Dispatcher& d);
}
