// The stored Microsoft accounts: `accounts.dat` beside settings.json, a compact
// JSON array sealed to the current user. Every change is a whole-list
// load-modify-save serialised within the process and across processes.
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app.h"
#include "core/json.h"
#include "core/result.h"

namespace ostrel {

struct StoredAccount {
  std::string uuid;
  std::string name;
  std::optional<std::string> skin;  // PNG data URL
  bool slim = false;
  std::vector<std::string> face;    // FaceColors, may be empty
  std::string refresh_token;
  std::string mc_token;
  int64_t mc_expires_at = 0;        // Unix time in milliseconds
};

// One table of the account's fields, written as stored (keys in stored order,
// `skin` always present) or as the page is shown it (the uuid as `id`, no tokens).
enum class AccountView { Stored, Page };
OrderedJson account_json(const StoredAccount& a, AccountView view);
std::string accounts_plain(const std::vector<StoredAccount>& list);
// The reading rules of the plain content; nothing when any record breaks them.
std::optional<std::vector<StoredAccount>> parse_accounts(std::string_view plain);

class AccountStore {
 public:
  // `config_dir`: the application configuration folder; nothing when unknown.
  explicit AccountStore(std::optional<std::filesystem::path> config_dir);
  static AccountStore of(const App& app) { return AccountStore(app.config_dir()); }

  std::optional<std::filesystem::path> path() const;
  // Never fails: whatever cannot be read reads as no accounts.
  std::vector<StoredAccount> load() const;
  // Replaces the whole file. A file that exists but cannot be read is first
  // kept beside it as "accounts.dat.unreadable-<ms>".
  Status save(const std::vector<StoredAccount>& list) const;
  // load, change, save under the store's lock. `change` answers whether the
  // list is to be written back.
  Status update(const std::function<Result<bool>(std::vector<StoredAccount>&)>& change) const;

 private:
  std::optional<std::filesystem::path> dir_;
};

std::vector<StoredAccount> load_accounts(const App& app);

}  // namespace ostrel
