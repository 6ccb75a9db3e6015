// Binding a small file to the current user, the way Windows data protection
// does: only this user, on this computer, can open what was sealed. Here the
// content is sealed with a random 256-bit key that lives in the user's Secret
// Service keyring when one answers, else in a key file only the user can read.
#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/locks.h"

namespace ostrel::platform {

using SealKey = std::array<uint8_t, 32>;

// Where the user's keys are kept. `key_dir` holds the fallback key file (the
// folder is made 0700, the file 0600).
class UserKeys {
 public:
  explicit UserKeys(std::filesystem::path key_dir);
  // The user's key, made and stored on first use; nothing when it can be
  // neither found nor stored.
  std::optional<SealKey> key_for_sealing() const;
  // Every key this user has (keyring first, then the key file); none made.
  std::vector<SealKey> known_keys() const;

  const std::filesystem::path& key_file() const { return key_file_; }
  // What keeps the key file from being used, for messages (owner, mode, size,
  // kind, the system's error); empty when it is fine or simply not made yet.
  std::string key_file_problem() const;

 private:
  std::filesystem::path dir_;
  std::filesystem::path key_file_;
};

// Authenticated encryption (XChaCha20-Poly1305); nothing on failure. A blob
// sealed under another key, or changed by a single bit, does not open.
std::optional<std::string> seal_with_key(const SealKey& key, std::string_view plain);
std::optional<std::string> unseal_with_key(const SealKey& key, std::string_view sealed);

// The user-bound form of the two above.
std::optional<std::string> user_seal(const UserKeys& keys, std::string_view plain);
std::optional<std::string> user_unseal(const UserKeys& keys, std::string_view sealed);

}  // namespace ostrel::platform
