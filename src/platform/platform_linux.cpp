/*
 * Answers the launcher's questions to the system: environment variables, per-user folders, random
 * bytes, error texts and time since loading. The folder lookups build on each other: config_root
 * and default_game_parent take an absolute path from their own variable first and otherwise fall
 * back to home_dir, which tries HOME and then the user database. An empty variable counts as unset
 * for these lookups, while env itself returns it as an empty string.
 */
#include <pwd.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/platform.h"

namespace ostrel::platform {

std::optional<std::string> env(const std::string& name) {
  const char* v = std::getenv(name.c_str());
  if (!v) return std::nullopt;
  return std::string(v);
}

void set_env(const std::string& name, const std::string& value) { ::setenv(name.c_str(), value.c_str(), 1); }
void unset_env(const std::string& name) { ::unsetenv(name.c_str()); }

std::string random_bytes(size_t n) {
  std::string out(n, '\0');
  size_t got = 0;
  while (got < n) {
    // getrandom may give fewer bytes than asked, so the loop goes on from got until all n are
    // filled.
    ssize_t r = ::getrandom(out.data() + got, n - got, 0);
    if (r < 0) {
      if (errno == EINTR) continue;
      std::abort();  // no random source: tokens would be guessable
    }
    got += static_cast<size_t>(r);
  }
  return out;
}

std::optional<std::filesystem::path> home_dir() {
  if (auto h = env("HOME"); h && !h->empty()) return std::filesystem::path(*h);
  std::vector<char> buf(16384);
  passwd pw{};
  passwd* out = nullptr;
  // getpwuid_r can return 0 with out null when the user has no entry. pw_dir points into buf, so
  // the path is copied out before buf goes away.
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &out) == 0 && out && out->pw_dir)
    return std::filesystem::path(out->pw_dir);
  return std::nullopt;
}

std::optional<std::filesystem::path> config_root() {
  // A relative value is passed over as if unset, so the result does not hang on the current
  // folder.
  if (auto x = env("XDG_CONFIG_HOME"); x && !x->empty() && std::filesystem::path(*x).is_absolute())
    return std::filesystem::path(*x);
  if (auto h = home_dir()) return *h / ".config";
  return std::nullopt;
}

std::optional<std::filesystem::path> default_game_parent() {
  if (auto a = env("APPDATA"); a && !a->empty() && std::filesystem::path(*a).is_absolute())
    return std::filesystem::path(*a);
  return home_dir();
}

std::string os_error_text(int code) {
  char buf[256];
  // GNU strerror_r returns the text, which may not live in buf.
  const char* text = strerror_r(code, buf, sizeof buf);
  // Code 2, for example, gives "No such file or directory (os error 2)" in the C locale.
  return std::string(text) + " (os error " + std::to_string(code) + ")";
}

std::string os_error_text(const std::error_code& ec) {
  // Only these two categories carry errno numbers here; a value of another category would pick an
  // unrelated text.
  if (ec.category() == std::generic_category() || ec.category() == std::system_category())
    return os_error_text(ec.value());
  return ec.message();
}

}  // namespace ostrel::platform

#include <chrono>

namespace ostrel::platform {

namespace {
// Taken while the program's static objects are set up, before main().
const auto g_loaded_at = std::chrono::steady_clock::now();
}  // namespace

// The steady clock does not jump when the system time is set, so the difference cannot go
// negative.
double ms_since_start() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - g_loaded_at).count();
}

}  // namespace ostrel::platform
