/*
 * Computes digests and converts bytes to and from hexadecimal and Base64, using OpenSSL's EVP
 * functions. Data already in memory is hashed in one call, while a file is read in pieces of 64
 * KiB through a DigestStream, so its size does not decide the memory used. The file functions and
 * the Base64 decoder report failure through Result; the in-memory digests return their value
 * directly.
 */
#include "core/digest.h"

#include <openssl/evp.h>

#include <memory>

#include "core/fs_util.h"
#include "platform/files.h"

namespace ostrel {
namespace {

std::string hex_digest(const EVP_MD* md, std::string_view data) {
  // Room for the largest digest OpenSSL has; `n` tells how much was filled, 20 bytes for SHA-1,
  // which become 40 digits.
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(data.data(), data.size(), out, &n, md, nullptr);
  return to_hex(out, n);
}

const EVP_MD* md_of(DigestStream::Kind k) { return k == DigestStream::Kind::Sha1 ? EVP_sha1() : EVP_sha512(); }

Result<std::string> file_digest(DigestStream::Kind kind, const std::filesystem::path& path) {
  platform::FileReader in(path);
  if (in.error()) return fail(io_error_text(path, in.error()));
  DigestStream digest(kind);
  std::string buf(1 << 16, '\0');
  while (true) {
    long n = in.read(buf.data(), buf.size());
    // A read that fails midway drops the partial digest, so a caller never gets the sum of half a
    // file.
    if (n < 0) return fail(io_error_text(path, in.error()));
    if (n == 0) break;
    digest.update(std::string_view(buf.data(), static_cast<size_t>(n)));
  }
  return digest.hex();
}

}  // namespace

DigestStream::DigestStream(Kind kind) : ctx_(EVP_MD_CTX_new()), kind_(kind) {
  EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(ctx_), md_of(kind_), nullptr);
}

DigestStream::~DigestStream() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(ctx_)); }

void DigestStream::update(std::string_view data) {
  EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(ctx_), data.data(), data.size());
}

std::string DigestStream::hex() {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  auto* ctx = static_cast<EVP_MD_CTX*>(ctx_);
  EVP_DigestFinal_ex(ctx, out, &len);
  // A finished context takes no more data. Starting it again makes the stream ready for the next
  // body, and a second hex() without an update gives the digest of empty input.
  EVP_DigestInit_ex(ctx, md_of(kind_), nullptr);
  return to_hex(out, len);
}

std::string to_hex(const uint8_t* data, size_t n) {
  static const char* d = "0123456789abcdef";
  std::string s(n * 2, '0');
  for (size_t i = 0; i < n; ++i) {
    // The high half of the byte comes first: 0xAF gives 'a' from 10, then 'f' from 15.
    s[2 * i] = d[data[i] >> 4];
    s[2 * i + 1] = d[data[i] & 15];
  }
  return s;
}

std::string sha1_hex(std::string_view data) { return hex_digest(EVP_sha1(), data); }
std::string sha512_hex(std::string_view data) { return hex_digest(EVP_sha512(), data); }

std::array<uint8_t, 16> md5(std::string_view data) {
  std::array<uint8_t, 16> out{};
  unsigned int n = 0;
  EVP_Digest(data.data(), data.size(), out.data(), &n, EVP_md5(), nullptr);
  return out;
}

Result<std::string> sha1_file_hex(const std::filesystem::path& path) {
  return file_digest(DigestStream::Kind::Sha1, path);
}
Result<std::string> sha512_file_hex(const std::filesystem::path& path) {
  return file_digest(DigestStream::Kind::Sha512, path);
}

std::string base64_encode(std::string_view data) {
  // Four characters for every three bytes begun: 5 bytes make (5 + 2) / 3 = 2 groups, so 8
  // characters. EVP_EncodeBlock also writes a closing zero, which falls on the string's own
  // terminator.
  std::string out(4 * ((data.size() + 2) / 3), '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

Result<std::string> base64_decode(std::string_view text) {
  std::string clean;
  clean.reserve(text.size());
  for (char c : text)
    if (c != ' ' && c != '\n' && c != '\r' && c != '\t') clean.push_back(c);
  // Whitespace is already gone, so wrapped text passes, but text without its '=' padding is
  // refused.
  if (clean.size() % 4 != 0) return fail("неверная длина Base64");
  for (size_t i = 0; i < clean.size(); ++i) {
    char c = clean[i];
    // Padding may stand only in the last two places. The subtraction cannot wrap, as a text that
    // enters the loop has at least 4 characters.
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' ||
              (c == '=' && i >= clean.size() - 2);
    if (!ok) return fail("недопустимый символ Base64");
  }
  std::string out(clean.size() / 4 * 3, '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(clean.data()), static_cast<int>(clean.size()));
  if (n < 0) return fail("неверный Base64");
  // EVP_DecodeBlock counts padding as zero bytes: "TWE=" yields 3, one '=' is taken off and the 2
  // bytes "Ma" remain.
  size_t pad = 0;
  if (!clean.empty() && clean.back() == '=') ++pad;
  if (clean.size() > 1 && clean[clean.size() - 2] == '=') ++pad;
  out.resize(static_cast<size_t>(n) - pad);
  return out;
}

}  // namespace ostrel
