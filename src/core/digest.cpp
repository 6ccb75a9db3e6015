#include "core/digest.h"

#include <openssl/evp.h>

#include <bit>
#include <memory>

#include "core/fs_util.h"
#include "platform/files.h"

namespace ostrel {
namespace {

std::string hex_digest(const EVP_MD* md, std::string_view data) {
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
  EVP_DigestInit_ex(ctx, md_of(kind_), nullptr);
  return to_hex(out, len);
}

std::string to_hex(const uint8_t* data, size_t n) {
  static const char* d = "0123456789abcdef";
  std::string s(n * 2, '0');
  for (size_t i = 0; i < n; ++i) {
    s[2 * i] = d[data[i] >> 4];
    s[2 * i + 1] = d[data[i] & 15];
  }
  return s;
}

std::string sha1_hex(std::string_view data) { return hex_digest(EVP_sha1(), data); }
std::string sha512_hex(std::string_view data) { return hex_digest(EVP_sha512(), data); }

// MD5 after RFC 1321, done here: a launch needs it only for the offline
// player's id, and the crypto library's first use costs milliseconds of set-up
// (its configuration read, its providers loaded) that the launch would wait for.
std::array<uint8_t, 16> md5(std::string_view data) {
  static constexpr uint32_t kSine[64] = {
      0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
      0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
      0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
      0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
      0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
      0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
      0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
      0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
  static constexpr uint8_t kShift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};
  std::string msg(data);
  msg.push_back(static_cast<char>(0x80));
  while (msg.size() % 64 != 56) msg.push_back('\0');
  const uint64_t bits = static_cast<uint64_t>(data.size()) * 8;
  for (int i = 0; i < 8; ++i) msg.push_back(static_cast<char>(bits >> (8 * i)));

  uint32_t h[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
  for (size_t block = 0; block < msg.size(); block += 64) {
    uint32_t m[16];
    for (int w = 0; w < 16; ++w) {
      const auto* b = reinterpret_cast<const unsigned char*>(msg.data() + block + 4 * w);
      m[w] = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    }
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3];
    for (int i = 0; i < 64; ++i) {
      uint32_t f;
      int g;
      switch (i / 16) {
        case 0: f = (b & c) | (~b & d); g = i; break;
        case 1: f = (d & b) | (~d & c); g = (5 * i + 1) % 16; break;
        case 2: f = b ^ c ^ d; g = (3 * i + 5) % 16; break;
        default: f = c ^ (b | ~d); g = (7 * i) % 16; break;
      }
      f += a + kSine[i] + m[g];
      a = d;
      d = c;
      c = b;
      b += std::rotl(f, kShift[i / 16][i % 4]);
    }
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
  }
  std::array<uint8_t, 16> out{};
  for (int w = 0; w < 4; ++w)
    for (int k = 0; k < 4; ++k) out[4 * w + k] = static_cast<uint8_t>(h[w] >> (8 * k));
  return out;
}

std::array<uint8_t, 20> sha1_raw(std::string_view data) {
  std::array<uint8_t, 20> out{};
  unsigned int n = 0;
  EVP_Digest(data.data(), data.size(), out.data(), &n, EVP_sha1(), nullptr);
  return out;
}

Result<std::string> sha1_file_hex(const std::filesystem::path& path) {
  return file_digest(DigestStream::Kind::Sha1, path);
}
Result<std::string> sha512_file_hex(const std::filesystem::path& path) {
  return file_digest(DigestStream::Kind::Sha512, path);
}

std::string base64_encode(std::string_view data) {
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
  if (clean.size() % 4 != 0) return fail("неверная длина Base64");
  for (size_t i = 0; i < clean.size(); ++i) {
    char c = clean[i];
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' ||
              (c == '=' && i >= clean.size() - 2);
    if (!ok) return fail("недопустимый символ Base64");
  }
  std::string out(clean.size() / 4 * 3, '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(clean.data()), static_cast<int>(clean.size()));
  if (n < 0) return fail("неверный Base64");
  size_t pad = 0;
  if (!clean.empty() && clean.back() == '=') ++pad;
  if (clean.size() > 1 && clean[clean.size() - 2] == '=') ++pad;
  out.resize(static_cast<size_t>(n) - pad);
  return out;
}

}  // namespace ostrel
