// The accounts as the interface sees them: no tokens ever leave here.
#pragma once
#include <string>

#include "auth/store.h"
#include "core/app.h"
#include "core/json.h"
#include "core/result.h"

namespace ostrel {

// {id, name, skin, slim, face}
OrderedJson to_account_summary(const StoredAccount& a);
// The stored accounts in stored order; [] whatever the store's trouble.
OrderedJson list_accounts(const App& app);
// Drops every account with exactly this id and writes the rest back.
Status remove_account(const App& app, const std::string& id);
// Puts the account first, dropping an earlier record with its id.
Status store_signed_in_account(const App& app, const StoredAccount& account);

}  // namespace ostrel
