/*
 * Seals text with a per-user key and opens it again, taking the key from the keyring or from a
 * file. Sealing needs one key: an existing one is used if found, and otherwise a new one is stored
 * before it encrypts anything, so no blob depends on a key that was not kept. Opening tries the
 * known keys in turn and creates none. Keyring calls run under a time limit, and when they give
 * nothing the file takes over. Both stores hold the key as 64 hex digits.
 */
#include "platform/user_seal.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cstdio>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "base/plural_ru.h"
#include "platform/platform.h"

#ifdef OSTREL_HAVE_LIBSECRET
#include <libsecret/secret.h>

#include "platform/module.h"
#endif

namespace fs = std::filesystem;

namespace ostrel::platform {
namespace {

// Leads each blob and is also authenticated with it, so changing it makes opening fail.
constexpr std::string_view kMagic = "OSTSEAL1";
constexpr size_t kNonce = crypto_aead_xchacha20poly1305_ietf_NPUBBYTES;
constexpr size_t kTag = crypto_aead_xchacha20poly1305_ietf_ABYTES;

// libsodium must be initialised before its other calls. A repeated init returns 1, hence >= 0; the
// result is found once and kept.
bool sodium_ready() {
  static const bool ok = sodium_init() >= 0;
  return ok;
}

std::string key_hex(const SealKey& k) {
  // Two digits for each of 32 bytes plus the terminating zero that sodium_bin2hex writes; the
  // string takes only the 64 digits.
  char hex[2 * 32 + 1];
  sodium_bin2hex(hex, sizeof hex, k.data(), k.size());
  return std::string(hex, 64);
}

std::optional<SealKey> key_from_hex(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.remove_suffix(1);
  // Checked after trailing line ends and blanks are gone, so the 65 bytes of a key file (64 digits
  // and a newline) pass.
  if (text.size() != 64) return std::nullopt;
  SealKey k{};
  size_t len = 0;
  // No characters are ignored, so a non-hex character stops the decoding early and `len` falls
  // short of 32.
  if (sodium_hex2bin(k.data(), k.size(), text.data(), text.size(), nullptr, &len, nullptr) != 0 || len != 32)
    return std::nullopt;
  return k;
}

SealKey random_key() {
  SealKey k{};
  randombytes_buf(k.data(), k.size());
  return k;
}

// --- the Secret Service keyring -------------------------------------------

#ifdef OSTREL_HAVE_LIBSECRET
constexpr auto kKeyringTimeout = std::chrono::seconds(4);

const SecretSchema* key_schema() {
  static const SecretSchema schema = {
      "zid.uvovadivedarod.ozuviro.UserKey",
      SECRET_SCHEMA_NONE,
      {{"purpose", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"NULL", SecretSchemaAttributeType(0)}},
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &schema;
}

// Without a session bus libsecret would try to start one; there is no keyring
// to ask then.
bool session_bus_present() {
  if (auto a = env("DBUS_SESSION_BUS_ADDRESS"); a && !a->empty()) return true;
  // With no address given, a socket named "bus" in the runtime folder also counts; a plain file of
  // that name does not.
  if (auto r = env("XDG_RUNTIME_DIR"); r && !r->empty()) {
    struct stat st {};
    return ::stat((fs::path(*r) / "bus").c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
  }
  return false;
}

// The keyring library (and GLib with it) is loaded on first use only: most runs
// of the program never touch the account store.
struct SecretLib {
  // The types come from the library's headers through decltype, so each pointer keeps the exact
  // signature though nothing is linked.
  decltype(&g_log_set_handler) log_set_handler = nullptr;
  decltype(&g_cancellable_new) cancellable_new = nullptr;
  decltype(&g_cancellable_cancel) cancellable_cancel = nullptr;
  decltype(&g_object_unref) object_unref = nullptr;
  decltype(&g_error_free) error_free = nullptr;
  decltype(&secret_password_lookup_sync) lookup_sync = nullptr;
  decltype(&secret_password_store_sync) store_sync = nullptr;
  decltype(&secret_password_free) password_free = nullptr;
};

// Null when the library is missing: the key file serves alone then.
const SecretLib* secret_lib() {
  // Runs once per process, and a failure is remembered too: a missing library is not looked for
  // again.
  static const SecretLib* loaded = [] () -> const SecretLib* {
    auto opened = load_module("libsecret-1.so.0");
    if (!opened) return nullptr;
    void* lib = *opened;
    static SecretLib l;
    // All eight symbols or none: one that cannot be bound makes the whole library count as
    // missing.
    bool ok = bind_symbol(lib, "g_log_set_handler", l.log_set_handler) && bind_symbol(lib, "g_cancellable_new", l.cancellable_new) &&
              bind_symbol(lib, "g_cancellable_cancel", l.cancellable_cancel) && bind_symbol(lib, "g_object_unref", l.object_unref) &&
              bind_symbol(lib, "g_error_free", l.error_free) && bind_symbol(lib, "secret_password_lookup_sync", l.lookup_sync) &&
              bind_symbol(lib, "secret_password_store_sync", l.store_sync) && bind_symbol(lib, "secret_password_free", l.password_free);
    if (!ok) return nullptr;
    // An empty handler swallows libsecret's own log output, which would otherwise go to the
    // program's terminal.
    l.log_set_handler("libsecret", GLogLevelFlags(G_LOG_LEVEL_MASK | G_LOG_FLAG_FATAL | G_LOG_FLAG_RECURSION),
                      [](const gchar*, GLogLevelFlags, const gchar*, gpointer) {}, nullptr);
    return &l;
  }();
  return loaded;
}

// Runs one keyring call, cancelling it when the keyring does not answer in time.
template <class Fn>
auto with_deadline(const SecretLib& lib, Fn fn) {
  // `fn` must pass this object to its keyring call; otherwise the watchdog's cancel would have
  // nothing to stop.
  GCancellable* cancel = lib.cancellable_new();
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  std::thread watchdog([&] {
    std::unique_lock lk(mu);
    // wait_for returns the value of `done`, so cancel runs only when 4 seconds passed without an
    // answer. If `done` was set before the wait began, it returns at once.
    if (!cv.wait_for(lk, kKeyringTimeout, [&] { return done; })) lib.cancellable_cancel(cancel);
  });
  auto result = fn(cancel);
  {
    // Set under the lock, so the watchdog cannot miss the change between testing `done` and going
    // to sleep.
    std::lock_guard lk(mu);
    done = true;
  }
  cv.notify_one();
  // Joined before the unref, because the watchdog may still be using `cancel`, and before the
  // locals it refers to go away.
  watchdog.join();
  lib.object_unref(cancel);
  return result;
}

struct KeyringAnswer {
  // Lets key_for_sealing() tell an empty keyring, worth storing into, from one that is absent,
  // failed or timed out.
  bool answered = false;  // the keyring took part (a lookup that found nothing counts)
  std::optional<SealKey> key;
};

KeyringAnswer keyring_lookup() {
  if (!session_bus_present()) return {};
  const SecretLib* lib = secret_lib();
  if (!lib) return {};
  return with_deadline(*lib, [lib](GCancellable* c) {
    GError* err = nullptr;
    gchar* pw = lib->lookup_sync(key_schema(), c, &err, "purpose", "accounts", nullptr);
    KeyringAnswer a;
    // A cancelled call arrives here as an error too, so a timeout leaves `answered` false.
    if (err) {
      lib->error_free(err);
      return a;
    }
    a.answered = true;
    if (pw) {
      // Text that is not 64 hex digits gives no key, while the keyring still counts as having
      // answered.
      a.key = key_from_hex(pw);
      lib->password_free(pw);
    }
    return a;
  });
}

bool keyring_store(const SealKey& k) {
  if (!session_bus_present()) return false;
  const SecretLib* lib = secret_lib();
  if (!lib) return false;
  std::string hex = key_hex(k);
  bool ok = with_deadline(*lib, [&](GCancellable* c) {
    GError* err = nullptr;
    // The attribute pair must equal the one in keyring_lookup(), or the stored key would not be
    // found again.
    gboolean stored = lib->store_sync(key_schema(), SECRET_COLLECTION_DEFAULT,
                                                 "Ostrel Vizovide: key of the account store", hex.c_str(), c, &err,
                                                 "purpose", "accounts", nullptr);
    if (err) lib->error_free(err);
    return stored && !err;
  });
  // The hex text is the key itself, so it is wiped whether or not storing worked.
  sodium_memzero(hex.data(), hex.size());
  return ok;
}
#else
// Built without libsecret, the keyring never answers, and key_for_sealing() goes straight to the
// key file.
struct KeyringAnswer {
  bool answered = false;
  std::optional<SealKey> key;
};
KeyringAnswer keyring_lookup() { return {}; }
bool keyring_store(const SealKey&) { return false; }
#endif

// --- the key file -----------------------------------------------------------

std::optional<SealKey> read_key_file(const fs::path& path) {
  // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  // Asked of the open descriptor, so the checks hold for the very file that is read, even if the
  // path is replaced meanwhile. Only a regular file of this user is accepted.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid()) {
    ::close(fd);
    return std::nullopt;
  }
  // Any right of group or others is taken away: 0644 & 077 is 044, so the mode becomes 0600. A
  // failure here does not stop the reading.
  if (st.st_mode & 077) (void)::fchmod(fd, 0600);
  char buf[128];
  ssize_t n;
  do n = ::read(fd, buf, sizeof buf);
  while (n < 0 && errno == EINTR);
  ::close(fd);
  if (n <= 0) return std::nullopt;
  auto k = key_from_hex(std::string_view(buf, static_cast<size_t>(n)));
  sodium_memzero(buf, sizeof buf);
  return k;
}

// Publishes the key with link(), so two processes racing to make one both end
// up with the first one's key.
std::optional<SealKey> create_key_file(const fs::path& dir, const fs::path& path, const SealKey& k) {
  std::error_code ec;
  // An existing folder is no error; missing parents are made as well.
  fs::create_directories(dir, ec);
  if (ec) return std::nullopt;
  (void)::chmod(dir.c_str(), 0700);
  fs::path tmp = path;
  // Lies in the same folder as the target because link() cannot cross file systems. The process id
  // and a random number keep writers apart, and O_EXCL refuses a name already taken.
  tmp += ".new-" + std::to_string(::getpid()) + "-" + std::to_string(randombytes_random());
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return std::nullopt;
  std::string hex = key_hex(k) + "\n";
  // Written in full and flushed before link(), so the final name never shows a partial key. A
  // short write counts as failure.
  bool ok = ::write(fd, hex.data(), hex.size()) == static_cast<ssize_t>(hex.size()) && ::fsync(fd) == 0;
  sodium_memzero(hex.data(), hex.size());
  // close stands first so that it runs even when writing failed; its own error also counts.
  ok = (::close(fd) == 0) && ok;
  if (!ok) {
    ::unlink(tmp.c_str());
    return std::nullopt;
  }
  // Unlike a rename, link() does not replace an existing file, so a key already in use is not
  // overwritten.
  int linked = ::link(tmp.c_str(), path.c_str());
  // Saved at once, because unlink may change errno.
  int e = errno;
  ::unlink(tmp.c_str());
  if (linked == 0) return k;
  // Another process was first: its key is returned and `k` is dropped, so callers must use the
  // returned key, not the one they passed.
  if (e == EEXIST) return read_key_file(path);
  return std::nullopt;
}

}  // namespace

UserKeys::UserKeys(fs::path key_dir) : dir_(std::move(key_dir)), key_file_(dir_ / "accounts.key") {}

std::optional<SealKey> UserKeys::key_for_sealing() const {
  if (!sodium_ready()) return std::nullopt;
  // The order is keyring, key file, new key. A key already in the file is used even when the
  // keyring answered empty, so no second key is made beside it.
  KeyringAnswer kr = keyring_lookup();
  if (kr.key) return kr.key;
  if (auto f = read_key_file(key_file_)) return f;
  SealKey fresh = random_key();
  // Stored before use. If the keyring did not answer or refused to store, the same fresh key goes
  // to the file instead.
  if (kr.answered && keyring_store(fresh)) return fresh;
  return create_key_file(dir_, key_file_, fresh);
}

std::string UserKeys::key_file_problem() const {
  struct stat st {};
  // lstat looks at a link itself, so a link is reported as one instead of as its target.
  if (::lstat(key_file_.c_str(), &st) != 0) {
    if (errno == ENOENT) {
      // Not made yet: the folder must let it be made.
      if (::access(dir_.c_str(), W_OK | X_OK) != 0 && errno != ENOENT)
        return "папка " + dir_.string() + " закрыта для записи (" + os_error_text(errno) + ")";
      // Also reached when the folder is missing, since create_key_file() makes it.
      return {};
    }
    return os_error_text(errno);
  }
  if (S_ISLNK(st.st_mode)) return "это ссылка, а не файл";
  if (!S_ISREG(st.st_mode)) return "это не обычный файл";
  if (st.st_uid != ::getuid())
    return "владелец — другой пользователь (uid " + std::to_string(st.st_uid) + ", а нужен " +
           std::to_string(::getuid()) + ")";
  // Comes after the owner test, so the mode shown is that of the user's own file, for example
  // 0200.
  if (::access(key_file_.c_str(), R_OK) != 0) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    return std::string("нет права на чтение (права ") + mode + ")";
  }
  // Kind, owner and read access are already ruled out, so the message speaks of the content. The
  // attempt also tightens the file's mode, as any read of the key does.
  if (!read_key_file(key_file_))
    return "размер " + bytes_ru(static_cast<uint64_t>(st.st_size)) + ", а ключ — это 64 шестнадцатеричные цифры";
  return {};
}

std::vector<SealKey> UserKeys::known_keys() const {
  std::vector<SealKey> keys;
  if (!sodium_ready()) return keys;
  // Both places are asked because a key may have gone to the file while the keyring was silent and
  // to the keyring at another time.
  if (auto k = keyring_lookup().key) keys.push_back(*k);
  if (auto f = read_key_file(key_file_)) keys.push_back(*f);
  return keys;
}

std::optional<std::string> seal_with_key(const SealKey& key, std::string_view plain) {
  if (!sodium_ready()) return std::nullopt;
  std::string out(kMagic);
  // Magic 8, nonce 24, ciphertext as long as the text, tag 16: a text of 5 bytes gives 53, an
  // empty one 48. The resize comes before `nonce` is taken, as it may move the buffer.
  out.resize(kMagic.size() + kNonce + plain.size() + kTag);
  auto* nonce = reinterpret_cast<unsigned char*>(out.data() + kMagic.size());
  // Fresh for every blob, since a nonce must not repeat under one key. At 24 bytes random choice
  // suffices, and it is stored openly because opening needs it.
  randombytes_buf(nonce, kNonce);
  unsigned long long clen = 0;
  if (crypto_aead_xchacha20poly1305_ietf_encrypt(
          nonce + kNonce, &clen, reinterpret_cast<const unsigned char*>(plain.data()), plain.size(),
          reinterpret_cast<const unsigned char*>(kMagic.data()), kMagic.size(), nullptr, nonce, key.data()) != 0)
    return std::nullopt;
  out.resize(kMagic.size() + kNonce + clen);
  return out;
}

std::optional<std::string> unseal_with_key(const SealKey& key, std::string_view sealed) {
  if (!sodium_ready()) return std::nullopt;
  // The length test keeps the unsigned subtractions below from wrapping; 48 bytes is the least, a
  // sealed empty text. A blob that is too short or lacks the magic fails before any decryption.
  if (sealed.size() < kMagic.size() + kNonce + kTag || sealed.substr(0, kMagic.size()) != kMagic) return std::nullopt;
  const auto* nonce = reinterpret_cast<const unsigned char*>(sealed.data() + kMagic.size());
  const unsigned char* cipher = nonce + kNonce;
  size_t clen = sealed.size() - kMagic.size() - kNonce;
  std::string out(clen - kTag, '\0');
  unsigned long long mlen = 0;
  // The tag is checked over ciphertext and magic. On failure `out` is discarded, so no unverified
  // text reaches the caller.
  if (crypto_aead_xchacha20poly1305_ietf_decrypt(reinterpret_cast<unsigned char*>(out.data()), &mlen, nullptr, cipher,
                                                 clen, reinterpret_cast<const unsigned char*>(kMagic.data()),
                                                 kMagic.size(), nonce, key.data()) != 0)
    return std::nullopt;
  out.resize(mlen);
  return out;
}

std::optional<std::string> user_seal(const UserKeys& keys, std::string_view plain) {
  auto k = keys.key_for_sealing();
  if (!k) return std::nullopt;
  auto out = seal_with_key(*k, plain);
  // The local key is wiped after use, whether or not sealing succeeded.
  sodium_memzero(k->data(), k->size());
  return out;
}

std::optional<std::string> user_unseal(const UserKeys& keys, std::string_view sealed) {
  // By reference, so that the wipe clears the key in the vector and not a copy. A key that does
  // not fit merely fails, and the next one is tried.
  for (auto& k : keys.known_keys()) {
    auto plain = unseal_with_key(k, sealed);
    sodium_memzero(k.data(), k.size());
    if (plain) return plain;
  }
  return std::nullopt;
}

}  // namespace ostrel::platform
