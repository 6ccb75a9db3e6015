// Writes keys and signatures the way minisign does, with a key pair made for the test.
#pragma once
#include <sodium.h>

#include <array>
#include <cstring>
#include <string>

#include "core/digest.h"

namespace ostrel::test {

// Holds a key pair and its id and builds the key file and signature files from them. The fields
// are open so that a test can give two signers the same id.
struct MinisignSigner {
  std::array<unsigned char, 8> key_id{};
  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> pk{};
  std::array<unsigned char, crypto_sign_SECRETKEYBYTES> sk{};

  MinisignSigner() {
    // Has to come before the key is made. A positive result only means that libsodium was set up
    // already, so just a negative one is a failure.
    if (sodium_init() < 0) std::abort();
    crypto_sign_keypair(pk.data(), sk.data());
    randombytes_buf(key_id.data(), key_id.size());
  }

  std::string raw_sign(const std::string& msg) const {
    std::string sig(crypto_sign_BYTES, '\0');
    crypto_sign_detached(reinterpret_cast<unsigned char*>(sig.data()), nullptr,
                         reinterpret_cast<const unsigned char*>(msg.data()), msg.size(), sk.data());
    return sig;
  }

  std::string id_bytes() const { return std::string(reinterpret_cast<const char*>(key_id.data()), 8); }

  // The key file's text.
  std::string key_file() const {
    // 2 letters, 8 bytes of id and 32 of key: 42 bytes, or 56 characters of base64.
    std::string raw = "Ed" + id_bytes() + std::string(reinterpret_cast<const char*>(pk.data()), pk.size());
    return "untrusted comment: minisign public key\n" + base64_encode(raw) + "\n";
  }

  // The signature file's text; `prehashed` makes the "ED" form.
  std::string signature_file(const std::string& data, const std::string& trusted_comment, bool prehashed = true,
                             std::string signer_id = {}) const {
    std::string msg = data;
    // This form signs the 64-byte BLAKE2b hash of the data instead of the data itself.
    if (prehashed) {
      std::string digest(crypto_generichash_BYTES_MAX, '\0');
      crypto_generichash(reinterpret_cast<unsigned char*>(digest.data()), digest.size(),
                         reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr, 0);
      msg = digest;
    }
    std::string sig = raw_sign(msg);
    // Covers the first signature and the comment without its "trusted comment: " label, so
    // changing either one breaks it.
    std::string global = raw_sign(sig + trusted_comment);
    // `signer_id` changes only the id written here; the signature is still made with `sk`.
    std::string line = std::string(prehashed ? "ED" : "Ed") + (signer_id.empty() ? id_bytes() : signer_id) + sig;
    return "untrusted comment: signature from minisign secret key\n" + base64_encode(line) +
           "\ntrusted comment: " + trusted_comment + "\n" + base64_encode(global) + "\n";
  }
};

}  // namespace ostrel::test
