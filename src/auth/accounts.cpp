/*
 * Edits and lists the stored accounts through AccountStore; both edits run inside update, which
 * reads, changes and writes the list as one step.
 */
#include "auth/accounts.h"

#include <algorithm>

namespace ostrel {

OrderedJson to_account_summary(const StoredAccount& a) { return account_json(a, AccountView::Page); }

OrderedJson list_accounts(const App& app) {
  OrderedJson out = OrderedJson::array();
  for (const auto& a : load_accounts(app)) out.push_back(to_account_summary(a));
  return out;
}

Status remove_account(const App& app, const std::string& id) {
  return AccountStore::of(app).update([&](std::vector<StoredAccount>& list) -> Result<bool> {
    std::erase_if(list, [&](const StoredAccount& a) { return a.uuid == id; });
    // An id that matches nothing still answers true, so the list is written back and the call
    // succeeds.
    return true;
  });
}

Status store_signed_in_account(const App& app, const StoredAccount& account) {
  return AccountStore::of(app).update([&](std::vector<StoredAccount>& list) -> Result<bool> {
    // Erasing before inserting keeps the id single: storing B into [A, B, C] gives [B, A, C].
    std::erase_if(list, [&](const StoredAccount& a) { return a.uuid == account.uuid; });
    list.insert(list.begin(), account);
    return true;
  });
}

}  // namespace ostrel
