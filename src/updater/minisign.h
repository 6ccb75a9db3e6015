// Minisign signatures over update packages: the public key and signature
// formats, both the prehashed ("ED", BLAKE2b-512) and the legacy ("Ed") form,
// and the global signature that binds the trusted comment to the package.
#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/body_judge.h"
#include "core/result.h"

namespace ostrel::updater {

struct MinisignKey {
  std::array<uint8_t, 8> key_id{};
  std::array<uint8_t, 32> public_key{};
};

struct MinisignSignature {
  bool prehashed = false;  // "ED": the package's BLAKE2b-512 digest is signed
  std::array<uint8_t, 8> key_id{};
  std::array<uint8_t, 64> signature{};
  std::string trusted_comment;  // after "trusted comment: "
  std::array<uint8_t, 64> global_signature{};
};

// The key as minisign writes it: the whole key file, the file in Base64 (the form
// update feeds carry), or the Base64 key line alone.
Result<MinisignKey> parse_minisign_key(std::string_view text);
// The signature file, as text or in Base64.
Result<MinisignSignature> parse_minisign_signature(std::string_view text);

// The key id as minisign prints it (upper-case hex of the little-endian number).
std::string key_id_text(const std::array<uint8_t, 8>& id);

// What is checked before the package is fetched: the signature is by this key,
// and the trusted comment's global signature holds.
Status check_minisign_signature(const MinisignKey& key, const MinisignSignature& sig);
// The package's body is the one signed: "подпись пакета не сходится" (kind
// Integrity). Asked of a download's body and of a package on disk alike.
std::shared_ptr<const BodyRule> minisign_rule(const MinisignKey& key, const MinisignSignature& sig);

// Checks the signature and the global signature, then the file against the
// key. The error says which check failed.
Status verify_minisign_file(const MinisignKey& key, const MinisignSignature& sig,
                            const std::filesystem::path& file);

// Whether the trusted comment names this release: among its tab-separated
// fields exactly one "file:" and exactly one "version:", their texts equal
// to the announced package file name and version byte for byte. A comment
// signed for another file or version, with a second field of either kind or
// with blanks around a value names none.
bool trusted_comment_names_release(std::string_view comment, std::string_view file_name,
                                   std::string_view version);

}  // namespace ostrel::updater
