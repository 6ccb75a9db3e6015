// The account store: what reads as which list, the exact plain content, the
// seal to the user's key, and serialised changes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <map>

#include "auth/accounts.h"
#include "auth/store.h"
#include "core/text.h"
#include "support/run_ostrel.h"
#include "auth_fixture.h"
#include "platform/user_seal.h"

namespace fs = std::filesystem;

namespace ostrel::test {
namespace {

// Written exactly as save writes a record: same key order, no blanks. Tests can therefore cut or
// swap pieces of it by text, and compare it byte for byte with saved content.
const std::string kRecord =
    R"({"uuid":"u1","name":"Steve","skin":"data:image/png;base64,AAAA","slim":true,"face":["#000000"],"refreshToken":"r","mcToken":"m","mcExpiresAt":1700000000000})";

// Replaces the first match only, so swapping u1 changes the uuid value. A pattern that isn't there
// records a failure, and replace at npos then throws, so a mistyped case can't quietly run on the
// unchanged record.
std::string with(std::string record, const std::string& from, const std::string& to) {
  auto p = record.find(from);
  EXPECT_NE(p, std::string::npos) << from;
  return record.replace(p, from.size(), to);
}

// The two helpers go around AccountStore: one seals arbitrary text that save would never produce,
// the other opens the file without load's parsing. Both use the keys of config_dir(), as the store
// must for the tests to agree.
class Store : public AuthTest {
 protected:
  // A failed ASSERT leaves only this helper, not the calling test; the file is then not written.
  void write_sealed(const std::string& plain) {
    fs::create_directories(config_dir());
    auto sealed = platform::user_seal(platform::UserKeys(config_dir()), plain);
    ASSERT_TRUE(sealed);
    write_file(accounts_file(), *sealed);
  }
  // An ASSERT can't be used in a function that returns a value, so a failed unseal is recorded
  // here and yields a text that equals no JSON list.
  std::string read_plain() {
    auto plain = platform::user_unseal(platform::UserKeys(config_dir()), read_file(accounts_file()));
    EXPECT_TRUE(plain);
    return plain.value_or("<unreadable>");
  }
};

// One bad record empties the whole list: a good record beside one with a null slim gives 0, not 1.
// An unknown key, or a skin that is absent or null, is accepted, while a missing refreshToken or
// mcExpiresAt is not.
TEST_F(Store, ReadingRules) {
  struct Case {
    const char* name;
    std::optional<std::string> plain;  // sealed into accounts.dat; nothing: no file
    size_t accounts;
  };
  // The pattern includes the comma after the value, so what remains is still valid JSON and the
  // case tests the missing key, not broken syntax.
  const std::string no_skin = with(kRecord, R"("skin":"data:image/png;base64,AAAA",)", "");
  // mcExpiresAt has to be written as an integer: 1.5e12 and 1700000000000.0 are whole numbers but
  // are refused for their form. 9223372036854775808 is 2^63, one above the largest int64. As the
  // last key, mcExpiresAt is removed along with the comma before it.
  const Case cases[] = {
      {"missing file", std::nullopt, 0},
      {"empty list", "[]", 0},
      {"empty list, blanks around", " \n[]\n ", 0},
      {"one record", "[" + kRecord + "]", 1},
      {"two records", "[" + kRecord + "," + with(kRecord, "u1", "u2") + "]", 2},
      {"mcExpiresAt as 1.5e12", "[" + with(kRecord, "1700000000000", "1.5e12") + "]", 0},
      {"mcExpiresAt with a fraction", "[" + with(kRecord, "1700000000000", "1700000000000.0") + "]", 0},
      {"mcExpiresAt past int64", "[" + with(kRecord, "1700000000000", "9223372036854775808") + "]", 0},
      {"mcExpiresAt negative", "[" + with(kRecord, "1700000000000", "-5") + "]", 1},
      {"mcExpiresAt as text", "[" + with(kRecord, "1700000000000", "\"1\"") + "]", 0},
      {"mcExpiresAt missing", "[" + with(kRecord, R"(,"mcExpiresAt":1700000000000)", "") + "]", 0},
      {"extra key", "[" + with(kRecord, R"("uuid")", R"("foo":{"bar":1},"uuid")") + "]", 1},
      {"skin missing", "[" + no_skin + "]", 1},
      {"skin null", "[" + with(kRecord, R"("data:image/png;base64,AAAA")", "null") + "]", 1},
      {"skin a number", "[" + with(kRecord, R"("data:image/png;base64,AAAA")", "5") + "]", 0},
      {"slim not a boolean", "[" + with(kRecord, R"("slim":true)", R"("slim":1)") + "]", 0},
      {"face holds a number", "[" + with(kRecord, R"(["#000000"])", R"(["#000000",1])") + "]", 0},
      {"any face texts", "[" + with(kRecord, R"(["#000000"])", R"(["x"])") + "]", 1},
      {"refreshToken missing", "[" + with(kRecord, R"("refreshToken":"r",)", "") + "]", 0},
      {"a key twice", "[" + with(kRecord, R"("name":"Steve")", R"("name":"Steve","name":"Alex")") + "]", 0},
      {"one good, one bad", "[" + kRecord + "," + with(kRecord, R"("slim":true)", R"("slim":null)") + "]", 0},
      {"not an array", kRecord, 0},
      {"an array of texts", R"(["u1"])", 0},
      {"text after the array", "[]x", 0},
      {"broken JSON", "[{", 0},
  };
  for (const auto& c : cases) {
    // Without this a case with no file would read what the case before it left behind. Removing a
    // file that doesn't exist is not an error.
    fs::remove(accounts_file());
    if (c.plain) write_sealed(*c.plain);
    EXPECT_EQ(store().load().size(), c.accounts) << c.name;
  }
}

// Three records differ only in uuid and skin: a text, no key at all, and null. The last two both
// load as no skin, and the save then writes null for both, so the record without the key gains
// one.
TEST_F(Store, FieldsReadAsWrittenAndSkinNoneComesBackAsNull) {
  const std::string no_skin = with(kRecord, R"("skin":"data:image/png;base64,AAAA",)", "");
  write_sealed("[" + kRecord + "," + with(no_skin, "u1", "u2") + "," +
               with(with(kRecord, "u1", "u3"), R"("data:image/png;base64,AAAA")", "null") + "]");
  auto list = store().load();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].uuid, "u1");
  EXPECT_EQ(list[0].name, "Steve");
  EXPECT_EQ(list[0].skin, "data:image/png;base64,AAAA");
  EXPECT_TRUE(list[0].slim);
  EXPECT_EQ(list[0].face, std::vector<std::string>{"#000000"});
  EXPECT_EQ(list[0].refresh_token, "r");
  EXPECT_EQ(list[0].mc_token, "m");
  EXPECT_EQ(list[0].mc_expires_at, 1700000000000);
  EXPECT_FALSE(list[1].skin);
  EXPECT_FALSE(list[2].skin);
  // Saving the loaded list unchanged gives back the first and third records byte for byte, which
  // pins key order and spacing as well as values.
  ASSERT_TRUE(store().save(list));
  EXPECT_EQ(read_plain(), "[" + kRecord + "," + with(with(kRecord, "u1", "u2"), R"("data:image/png;base64,AAAA")", "null") +
                              "," + with(with(kRecord, "u1", "u3"), R"("data:image/png;base64,AAAA")", "null") + "]");
}

// Pins the stored format: a negative time stays a plain integer, and Cyrillic letters and slashes
// are written unescaped. A change in key order or spacing fails here too.
TEST_F(Store, SaveWritesTheExactPlainContentSealed) {
  StoredAccount a = sample_account("u1");
  a.face = {"#0a0b0c", "#ffffff"};
  a.mc_expires_at = -42;
  StoredAccount b = sample_account("u2", "Алекс");
  b.skin = "data:image/png;base64,iVBORw0KGgo=";
  b.slim = true;
  auto saved = store().save({a, b});
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_EQ(read_plain(),
            R"([{"uuid":"u1","name":"Steve","skin":null,"slim":false,"face":["#0a0b0c","#ffffff"],"refreshToken":"refresh-u1","mcToken":"mc-u1","mcExpiresAt":-42},)"
            R"({"uuid":"u2","name":"Алекс","skin":"data:image/png;base64,iVBORw0KGgo=","slim":true,"face":[],"refreshToken":"refresh-u2","mcToken":"mc-u2","mcExpiresAt":1700000000000}])");
  // Nothing of the plain content shows in the file itself.
  const std::string raw = read_file(accounts_file());
  EXPECT_EQ(raw.find("refresh-u1"), std::string::npos);
  EXPECT_EQ(raw.find("Steve"), std::string::npos);

  auto back = store().load();
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[1].name, "Алекс");
  EXPECT_EQ(back[0].mc_expires_at, -42);

  // An empty list is still written, as a sealed "[]"; the file is not removed.
  ASSERT_TRUE(store().save({}));
  EXPECT_EQ(read_plain(), "[]");
}

// The test creates no key file itself, so the key must exist as a result of save. The mask 0777
// drops the file type bits that st_mode also carries.
TEST_F(Store, KeyFileAndFolderAreTheUsersOnly) {
  ASSERT_TRUE(store().save({sample_account("u1")}));
  struct stat st {};
  ASSERT_EQ(::stat((config_dir() / "accounts.key").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(config_dir().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(accounts_file().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Follows a store that can't be opened through reading and two changes: it reads as empty, its
// bytes are moved aside under a new name at the first save, and a fresh list takes its place.
TEST_F(Store, AFileSealedUnderAnotherKeyReadsEmptyAndIsKeptAtTheNextSave) {
  platform::SealKey other{};
  other.fill(7);
  auto sealed = platform::seal_with_key(other, "[" + kRecord + "]");
  ASSERT_TRUE(sealed);
  // Opening the data with its own key first shows that it is well formed, so the empty list below
  // comes from the key and not from bad bytes.
  ASSERT_TRUE(platform::unseal_with_key(other, *sealed));
  fs::create_directories(config_dir());
  write_file(accounts_file(), *sealed);

  EXPECT_TRUE(store().load().empty());
  EXPECT_EQ(list_accounts(app()).dump(), "[]");

  // No account has this id, yet the call succeeds and still saves. That save is what sets the
  // unreadable file aside and writes "[]".
  ASSERT_TRUE(remove_account(app(), "nobody"));
  std::vector<fs::path> kept;
  // rfind with position 0 can match only at the start, so this is a prefix test. The rest of the
  // name varies and isn't checked.
  for (const auto& e : fs::directory_iterator(config_dir()))
    if (e.path().filename().string().rfind("accounts.dat.unreadable-", 0) == 0) kept.push_back(e.path());
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(read_file(kept[0]), *sealed);
  EXPECT_EQ(read_plain(), "[]");
  // A second save has nothing unreadable to keep.
  ASSERT_TRUE(remove_account(app(), "nobody"));
  // Each comparison adds 0 or 1. By now accounts.dat opens with the user's key, so the count stays
  // at 1.
  size_t copies = 0;
  for (const auto& e : fs::directory_iterator(config_dir()))
    copies += e.path().filename().string().rfind("accounts.dat.unreadable-", 0) == 0;
  EXPECT_EQ(copies, 1u);
}

// An unreadable store still lists no accounts, and the log says which file and why.
TEST_F(Store, AnUnreadableStoreIsNamedInTheLog) {
  // The expected log parts contain paths built from config_dir(), so the program has to arrive at
  // the same folder from these variables.
  std::map<std::string, std::optional<std::string>> env = {
      {"HOME", tmp_.path().string()},
      {"XDG_CONFIG_HOME", (tmp_ / "cfg").string()},
      {"DBUS_SESSION_BUS_ADDRESS", std::nullopt},
      {"XDG_RUNTIME_DIR", (tmp_ / "run").string()},
  };
  const std::string key = path_text(config_dir() / "accounts.key");
  struct Case {
    const char* name;
    std::function<void()> damage;
    std::vector<std::string> in_log;
  };
  // Each entry damages one thing. With the key cut short, the reason given is its size; with
  // foreign bytes in the store the key is intact, so the reason is that it doesn't fit. For a
  // folder in place of the file only the path is checked, not the wording of the reason.
  const Case cases[] = {
      {"key file cut short",
       [&] {
         ASSERT_TRUE(store().save({sample_account("u1")}));
         write_file(config_dir() / "accounts.key", std::string(32, 'a'));
       },
       {path_text(accounts_file()) + ": не расшифровывается", key + ": размер 32 байта"}},
      {"store from elsewhere",
       [&] {
         ASSERT_TRUE(store().save({sample_account("u1")}));
         write_file(accounts_file(), "OSTREL-something else entirely");
       },
       {path_text(accounts_file()) + ": не расшифровывается", key + ": ключ не подходит"}},
      {"store is a folder", [&] { fs::create_directories(accounts_file()); }, {path_text(accounts_file()) + ": "}},
  };
  for (const auto& c : cases) {
    // Each case needs a clean start: a 32-byte key left by the first would spoil the save in the
    // second, and a file at accounts.dat would keep the third from making a folder there.
    fs::remove_all(config_dir());
    c.damage();
    // A store that can't be read is not a failed command: the exit code is 0 and the answer an
    // empty list, with the trouble reported on stderr only.
    auto r = invoke("list_accounts", std::nullopt, env, 30);
    ASSERT_EQ(r.exit_code, 0) << c.name << ": " << r.err;
    EXPECT_EQ(r.out, "[]\n") << c.name;
    EXPECT_NE(r.err.find("[ostrel] аккаунты не прочитаны: "), std::string::npos) << c.name << ": " << r.err;
    for (const auto& part : c.in_log) EXPECT_NE(r.err.find(part), std::string::npos) << c.name << ": " << r.err;
  }
}

// The key file's size is a count of bytes with the noun's form.
TEST_F(Store, AKeyFileOfTheWrongSizeCountsItsBytes) {
  // Russian uses "байта" after 2, and "байт" both after 1 and 21 and after 5 and 11, since the two
  // forms are spelled alike.
  const std::pair<size_t, const char*> cases[] = {
      {1, "размер 1 байт"}, {2, "размер 2 байта"}, {5, "размер 5 байт"}, {11, "размер 11 байт"}, {21, "размер 21 байт"},
  };
  fs::create_directories(config_dir());
  // Made once, before any key file exists: key_file_problem() looks at the file on each call, so
  // one object reports each new size.
  const platform::UserKeys keys(config_dir());
  for (const auto& [n, text] : cases) {
    write_file(keys.key_file(), std::string(n, 'a'));
    // Gives the file the 0600 mode that a saved key has, leaving the size as the thing to complain
    // about.
    fs::permissions(keys.key_file(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(keys.key_file_problem(), std::string(text) + ", а ключ — это 64 шестнадцатеричные цифры") << n;
  }
}

// A folder in the key's place means that a key can be neither read nor created there. The message
// joins what failed, the path and the reason.
TEST_F(Store, TheEncryptionErrorNamesTheKeyFile) {
  fs::create_directories(config_dir() / "accounts.key");  // not a file
  auto saved = store().save({sample_account("u1")});
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error(), "Не удалось зашифровать данные аккаунтов: " + path_text(config_dir() / "accounts.key") +
                               ": это не обычный файл");
}

TEST_F(Store, ChangedBytesDoNotOpen) {
  ASSERT_TRUE(store().save({sample_account("u1")}));
  std::string raw = read_file(accounts_file());
  // Flipping one bit is sure to change the byte, whereas writing a fixed value might not. The
  // altered file must read as no accounts, not as garbled ones.
  raw[raw.size() / 2] ^= 1;
  write_file(accounts_file(), raw);
  EXPECT_TRUE(store().load().empty());
}

// With no folder, save fails even for an empty list, while load just returns nothing.
TEST_F(Store, SaveWithoutAConfigurationFolder) {
  EXPECT_EQ(AccountStore(std::nullopt).save({}).error(), "Нет папки данных приложения");
  EXPECT_TRUE(AccountStore(std::nullopt).load().empty());
  // A file where the folder should be.
  fs::create_directories(tmp_.path() / "cfg");
  // Nothing can be created beneath a regular file, so this fails whatever rights the user running
  // the tests has.
  write_file(tmp_.path() / "cfg" / "blocker", "x");
  auto s = AccountStore(tmp_.path() / "cfg" / "blocker" / "sub").save({});
  ASSERT_FALSE(s);
  // Only the start is checked, the folder and a colon, because the rest is the reason and its
  // wording is left open.
  EXPECT_EQ(s.error().rfind((tmp_.path() / "cfg" / "blocker" / "sub").string() + ": ", 0), 0u) << s.error();
}

// Ids are compared with case: "aa" matches nothing and all 3 records stay, though the call
// succeeds. "Aa" then removes both records with that id and leaves "bb".
TEST_F(Store, RemoveAccountDropsOnlyTheExactId) {
  ASSERT_TRUE(store().save({sample_account("Aa"), sample_account("bb"), sample_account("Aa")}));
  ASSERT_TRUE(remove_account(app(), "aa"));
  EXPECT_EQ(store().load().size(), 3u);
  ASSERT_TRUE(remove_account(app(), "Aa"));
  auto list = store().load();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].uuid, "bb");
}

// The answer names uuid as "id" and leaves out both tokens and the expiry time. Comparing the
// whole text means that any newly added field fails here.
TEST_F(Store, ListAccountsShowsNoTokens) {
  StoredAccount a = sample_account("u1");
  a.skin = "data:image/png;base64,AAAA";
  a.face = {"#010203"};
  ASSERT_TRUE(store().save({a, sample_account("u2", "Alex")}));
  EXPECT_EQ(list_accounts(app()).dump(),
            R"([{"id":"u1","name":"Steve","skin":"data:image/png;base64,AAAA","slim":false,"face":["#010203"]},)"
            R"({"id":"u2","name":"Alex","skin":null,"slim":false,"face":[]}])");
}

// Changes from threads and from other processes, each a load-modify-save: none is lost.
TEST_F(Store, ConcurrentChangesLoseNothing) {
  fs::create_directories(config_dir());
  App& shared = app();
  std::vector<pid_t> children;
  for (int p = 0; p < 3; ++p) {
    // The children are forked before the threads start, because fork copies only the calling
    // thread and a lock held by another would stay locked in the child.
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child has its own AccountStore and shares no memory with the parent, so only something
    // that works between processes can order the changes. Its result travels in the exit code, as
    // a failed EXPECT would stay in the child. _exit skips the fixture's cleanup, which belongs to
    // the parent.
    if (pid == 0) {
      AccountStore s(config_dir());
      bool ok = true;
      for (int i = 0; i < 8; ++i) {
        // After the first failed update ok stays false and the remaining updates are skipped.
        ok = ok && s.update([&](std::vector<StoredAccount>& list) -> Result<bool> {
                      list.push_back(sample_account("p" + std::to_string(p) + "-" + std::to_string(i)));
                      return true;
                    }).ok();
      }
      ::_exit(ok ? 0 : 1);
    }
    children.push_back(pid);
  }
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 8; ++i)
        EXPECT_TRUE(store_signed_in_account(shared, sample_account("t" + std::to_string(t) + "-" + std::to_string(i))));
    });
  }
  for (auto& th : threads) th.join();
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // WEXITSTATUS has meaning only after a normal exit, so a child killed by a signal is ruled out
    // first.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_EQ(store().load().size(), 56u);
}

}  // namespace
}  // namespace ostrel::test
