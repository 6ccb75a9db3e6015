// Digests and Base64 (OpenSSL's libcrypto).
#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.h"

namespace ostrel {

std::string sha1_hex(std::string_view data);
std::string sha512_hex(std::string_view data);
std::array<uint8_t, 16> md5(std::string_view data);
// Streams the file; the error is "<path>: <system text>".
Result<std::string> sha1_file_hex(const std::filesystem::path& path);
Result<std::string> sha512_file_hex(const std::filesystem::path& path);

// A digest fed piece by piece, for bodies that are never whole in memory.
class DigestStream {
 public:
  enum class Kind { Sha1, Sha512 };
  explicit DigestStream(Kind kind = Kind::Sha1);
  ~DigestStream();
  DigestStream(const DigestStream&) = delete;
  DigestStream& operator=(const DigestStream&) = delete;
  void update(std::string_view data);
  // Lower-case hexadecimal; the stream starts over afterwards.
  std::string hex();

 private:
  void* ctx_;
  Kind kind_;
};

std::string to_hex(const uint8_t* data, size_t n);
std::string base64_encode(std::string_view data);
// Standard alphabet; white space is skipped; the error says why.
Result<std::string> base64_decode(std::string_view text);

}  // namespace ostrel
