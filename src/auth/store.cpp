/*
 * Keeps the account list as one sealed file in the config folder. Loading unseals the bytes and
 * parses them strictly; saving writes compact JSON, seals it and replaces the file, first setting
 * aside a copy of one it could not read. Changes should go through AccountStore::update, which
 * holds a process-wide mutex and a lock file from the read to the write; load and save take
 * neither themselves.
 */
#include "auth/store.h"

#include <chrono>
#include <mutex>
#include <set>

#include "auth/json_fields.h"
#include "core/fs_util.h"
#include "core/log.h"
#include "core/text.h"
#include "platform/platform.h"
#include "platform/user_seal.h"

namespace fs = std::filesystem;

namespace ostrel {
namespace {

constexpr const char* kFileName = "accounts.dat";

// One mutex for the whole process, so separate AccountStore objects still exclude each other. As a
// function-local static it is built on first use.
std::mutex& store_mutex() {
  static std::mutex mu;
  return mu;
}

// All or nothing: a missing field or one of the wrong type refuses the account, and parse_accounts
// then refuses the whole list. Only skin may be absent or null.
std::optional<StoredAccount> account_from(const Json& o) {
  if (!o.is_object()) return std::nullopt;
  auto str = [&](const char* k) { return auth_json::text(o, k); };
  StoredAccount a;
  const std::string *uuid = str("uuid"), *name = str("name"), *rt = str("refreshToken"), *mt = str("mcToken");
  if (!uuid || !name || !rt || !mt) return std::nullopt;
  a.uuid = *uuid;
  a.name = *name;
  a.refresh_token = *rt;
  a.mc_token = *mt;
  if (auto it = o.find("skin"); it != o.end() && !it->is_null()) {
    if (!it->is_string()) return std::nullopt;
    a.skin = it->get<std::string>();
  }
  auto slim = o.find("slim");
  if (slim == o.end() || !slim->is_boolean()) return std::nullopt;
  a.slim = slim->get<bool>();
  auto face = o.find("face");
  if (face == o.end() || !face->is_array()) return std::nullopt;
  for (const auto& c : *face) {
    if (!c.is_string()) return std::nullopt;
    a.face.push_back(c.get<std::string>());
  }
  // An integer only: 1.5e12 or 1500000000000.0 are refused, as are values past int64.
  auto exp = auth_json::int64(o, "mcExpiresAt");
  if (!exp) return std::nullopt;
  a.mc_expires_at = *exp;
  return a;
}

// No file gives exists = false, which is normal on a first run. exists without readable is the
// case save must not overwrite without keeping a copy.
struct Loaded {
  bool exists = false;    // a file is there (or could not be told apart from one)
  bool readable = false;  // and it opened and parsed
  std::vector<StoredAccount> accounts;
};

// The key file named with what is wrong with it, for the two texts below.
std::string key_file_note(const platform::UserKeys& keys) {
  std::string problem = keys.key_file_problem();
  // When the key file itself shows no problem, the note says that the key does not fit.
  return path_text(keys.key_file()) + ": " + (problem.empty() ? "ключ не подходит" : problem);
}

// `quiet`: a save reading the store before it writes says nothing again.
Loaded read_store(const fs::path& dir, bool quiet = false) {
  Loaded out;
  const fs::path file = dir / kFileName;
  std::error_code ec;
  // The link itself is examined, not its target, so a dangling link counts as an existing file. So
  // does a status that failed for a reason other than absence.
  if (fs::symlink_status(file, ec).type() == fs::file_type::not_found) return out;
  out.exists = true;
  // The list answers empty, as always; the log says why.
  auto unreadable = [&](const std::string& why) {
    if (!quiet) diag("аккаунты не прочитаны: " + path_text(file) + ": " + why);
    return out;
  };
  auto bytes = read_file(file);
  if (!bytes) return unreadable(bytes.error());
  platform::UserKeys keys(dir);
  auto plain = platform::user_unseal(keys, *bytes);
  if (!plain) return unreadable("не расшифровывается ключом этого пользователя (" + key_file_note(keys) + ")");
  auto list = parse_accounts(*plain);
  if (!list) return unreadable("список аккаунтов повреждён");
  out.readable = true;
  out.accounts = std::move(*list);
  return out;
}

int64_t wall_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

// One table serves both views, so a field cannot be added to one and forgotten in the other. Rows
// are written in this order, and a field the page must not see needs an empty page name, as the
// tokens have.
OrderedJson account_json(const StoredAccount& a, AccountView view) {
  struct Field {
    std::string_view stored;
    std::string_view page;  // empty: the page never sees it
    OrderedJson value;
  };
  const Field fields[] = {
      {"uuid", "id", a.uuid},
      {"name", "name", a.name},
      {"skin", "skin", or_null(a.skin)},
      {"slim", "slim", a.slim},
      {"face", "face", a.face},
      {"refreshToken", {}, a.refresh_token},
      {"mcToken", {}, a.mc_token},
      {"mcExpiresAt", {}, a.mc_expires_at},
  };
  OrderedJson o = OrderedJson::object();
  for (const auto& f : fields) {
    const std::string_view key = view == AccountView::Stored ? f.stored : f.page;
    if (!key.empty()) o[std::string(key)] = f.value;
  }
  return o;
}

// The inverse of parse_accounts: a stored name changed in account_json must change in account_from
// too, or saved lists stop loading.
std::string accounts_plain(const std::vector<StoredAccount>& list) {
  OrderedJson arr = OrderedJson::array();
  for (const auto& a : list) arr.push_back(account_json(a, AccountView::Stored));
  return dump_compact(arr);
}

std::optional<std::vector<StoredAccount>> parse_accounts(std::string_view plain) {
  // The reader keeps the last of two equal keys; a repeated key is refused here instead.
  std::vector<std::set<std::string>> open;
  bool repeated = false;
  // Keeps a stack with one set of keys per open object, so equal names clash only within the same
  // object: {"a":{"a":1}} passes, {"a":1,"a":2} is refused. Returning true keeps every value in
  // the document.
  Json::parser_callback_t watch = [&](int, Json::parse_event_t ev, Json& parsed) {
    if (ev == Json::parse_event_t::object_start) open.emplace_back();
    else if (ev == Json::parse_event_t::object_end && !open.empty()) open.pop_back();
    else if (ev == Json::parse_event_t::key && !open.empty() && !open.back().insert(parsed.get<std::string>()).second)
      repeated = true;
    return true;
  };
  Json doc = Json::parse(plain.begin(), plain.end(), watch, /*allow_exceptions=*/false);
  // With exceptions off, malformed text comes back as a discarded value, so it is tested here
  // along with the top-level type.
  if (repeated || doc.is_discarded() || !doc.is_array()) return std::nullopt;
  std::vector<StoredAccount> list;
  for (const auto& o : doc) {
    auto a = account_from(o);
    // One bad account refuses the list rather than being skipped, since the next save would
    // otherwise drop it for good.
    if (!a) return std::nullopt;
    list.push_back(std::move(*a));
  }
  return list;
}

// Without a folder, load answers an empty list and save fails.
AccountStore::AccountStore(std::optional<fs::path> config_dir) : dir_(std::move(config_dir)) {}

std::optional<fs::path> AccountStore::path() const {
  if (!dir_) return std::nullopt;
  return *dir_ / kFileName;
}

std::vector<StoredAccount> AccountStore::load() const {
  if (!dir_) return {};
  return read_store(*dir_).accounts;
}

// The order protects the old file: sealing and the copy of an unreadable file both come before the
// replacement, and a failure in either returns with the old file still in place.
Status AccountStore::save(const std::vector<StoredAccount>& list) const {
  if (!dir_) return fail("Нет папки данных приложения");
  const fs::path file = *dir_ / kFileName;
  std::error_code ec;
  fs::create_directories(*dir_, ec);
  if (ec) return fail(io_error_text(*dir_, ec));
  std::string plain = accounts_plain(list);
  platform::UserKeys keys(*dir_);
  auto sealed = platform::user_seal(keys, plain);
  // The text holds the tokens, so it is overwritten right after sealing, ahead of the failure
  // check so that a failed seal is covered too.
  std::fill(plain.begin(), plain.end(), '\0');
  if (!sealed) return fail("Не удалось зашифровать данные аккаунтов: " + key_file_note(keys));
  // Accounts this user cannot open now (another key, damage) are kept, not overwritten.
  Loaded before = read_store(*dir_, /*quiet=*/true);
  if (before.exists && !before.readable) {
    fs::path keep = file;
    keep += ".unreadable-" + std::to_string(wall_ms());
    // With copy_options::none an existing file of that name is an error, so an earlier kept copy
    // is not overwritten.
    fs::copy_file(file, keep, fs::copy_options::none, ec);
    if (ec) return fail(io_error_text(keep, ec));
  }
  OSTREL_CHECK(write_file_atomic(file, *sealed));
  // Replaces the whole mode, leaving read and write for the owner (0600).
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write, ec);
  return {};
}

// Reading, changing and writing happen under both locks, so two updates cannot each start from the
// same old list and lose a change. The callback must not call update itself: the mutex is not
// recursive.
Status AccountStore::update(const std::function<Result<bool>(std::vector<StoredAccount>&)>& change) const {
  std::lock_guard lk(store_mutex());
  std::optional<platform::FileLock> lock;
  if (dir_) {
    std::error_code ec;
    // The folder must exist before a lock file can be made in it.
    fs::create_directories(*dir_, ec);
    lock.emplace(*dir_ / "accounts.lock");
  }
  // An unreadable store gives the callback an empty list; save then keeps a copy of the old file
  // before writing the new one.
  auto list = load();
  // A failure from the callback or an answer of false leaves the file untouched, but false still
  // counts as success.
  OSTREL_TRY(bool write, change(list));
  if (!write) return {};
  return save(list);
}

// Reads without taking the mutex or the lock file.
std::vector<StoredAccount> load_accounts(const App& app) { return AccountStore::of(app).load(); }

}  // namespace ostrel
