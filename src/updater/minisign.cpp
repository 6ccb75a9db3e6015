/*
 * Parses minisign keys and signatures and checks update packages against them with libsodium. The
 * work is split in two: check_minisign_signature needs only the key and the signature, so it can
 * run before there is a body, while minisign_rule gives validators that take the body in chunks
 * and judge it at the end. verify_minisign_file joins both for a file on disk.
 * trusted_comment_names_release compares text only, so its answer carries weight only after the
 * comment's global signature has held.
 */
#include "updater/minisign.h"

#include <sodium.h>

#include <cstring>
#include <vector>

#include "core/digest.h"
#include "core/fs_util.h"
#include "core/text.h"
#include "platform/files.h"
#include "updater/feed.h"

namespace ostrel::updater {

namespace {

constexpr std::string_view kUntrusted = "untrusted comment:";
constexpr std::string_view kTrusted = "trusted comment: ";

std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> out;
  size_t start = 0;
  // The <= lets a text that ends in a line break yield one last empty line: "a\r\nb\n" gives "a",
  // "b" and "".
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string line(text.substr(start, end - start));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out.push_back(std::move(line));
    start = end + 1;
  }
  return out;
}

// Feeds carry the files Base64-encoded; a file pasted as is works too.
Result<std::string> file_text(std::string_view text) {
  std::string t = trim_ascii(text);
  if (t.rfind(kUntrusted, 0) == 0) return t;
  OSTREL_TRY(std::string decoded, base64_decode(t));
  if (decoded.rfind(kUntrusted, 0) != 0) return fail("нет строки «untrusted comment»");
  return decoded;
}

bool sodium_ready() {
  // The static runs sodium_init once, even with several threads calling. It returns 1 if the
  // library was already started, so only a negative result is a failure.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

}  // namespace

std::string key_id_text(const std::array<uint8_t, 8>& id) {
  std::array<uint8_t, 8> be;
  // The id is stored with its lowest byte first and printed highest first: bytes 01 02 03 04 05 06
  // 07 08 read 0807060504030201.
  for (size_t i = 0; i < 8; ++i) be[i] = id[7 - i];
  std::string hex = to_hex(be.data(), be.size());
  for (char& c : hex) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return hex;
}

Result<MinisignKey> parse_minisign_key(std::string_view text) {
  auto bad = [](const std::string& why) { return fail("Некорректный открытый ключ обновлений: " + why); };
  std::string t = trim_ascii(text);
  std::string line = t;
  if (t.rfind(kUntrusted, 0) != 0) {
    auto decoded = base64_decode(t);
    if (!decoded) return bad(decoded.error());
    // The key line itself decodes to 42 bytes; anything else must be the key file.
    if (decoded->size() != 42) line = *decoded;
  }
  // A key file arrives here either as pasted or decoded from Base64, and its second line holds the
  // key. A bare key line skips this block.
  if (line.rfind(kUntrusted, 0) == 0) {
    auto ls = lines_of(line);
    if (ls.size() < 2 || trim_ascii(ls[1]).empty()) return bad("нет строки ключа");
    line = trim_ascii(ls[1]);
  }
  auto raw = base64_decode(line);
  if (!raw) return bad(raw.error());
  // The 42 bytes are 2 of algorithm, 8 of key id and 32 of public key, which gives the offsets 2
  // and 10 below. This test must stay ahead of the copies, which read that far.
  if (raw->size() != 42 || raw->compare(0, 2, "Ed") != 0) return bad("это не ключ Ed25519 minisign");
  MinisignKey k;
  std::memcpy(k.key_id.data(), raw->data() + 2, 8);
  std::memcpy(k.public_key.data(), raw->data() + 10, 32);
  return k;
}

Result<MinisignSignature> parse_minisign_signature(std::string_view text) {
  auto bad = [](const std::string& why) { return fail("Некорректная подпись пакета: " + why); };
  auto file = file_text(text);
  if (!file) return bad(file.error());
  auto ls = lines_of(*file);
  // The four lines are the untrusted comment, the signature, the trusted comment and the global
  // signature; further lines are ignored.
  if (ls.size() < 4) return bad("не хватает строк");
  auto sig = base64_decode(ls[1]);
  if (!sig) return bad(sig.error());
  // 2 bytes of algorithm, 8 of key id and 64 of signature make 74.
  if (sig->size() != 74) return bad("неверная длина подписи");
  MinisignSignature s;
  // The two forms differ only in the case of the second letter, so the comparison must stay
  // case-sensitive.
  if (sig->compare(0, 2, "ED") == 0) {
    s.prehashed = true;
  } else if (sig->compare(0, 2, "Ed") != 0) {
    return bad("неизвестный алгоритм подписи");
  }
  std::memcpy(s.key_id.data(), sig->data() + 2, 8);
  std::memcpy(s.signature.data(), sig->data() + 10, 64);
  if (ls[2].rfind(kTrusted, 0) != 0) return bad("нет доверенного комментария");
  s.trusted_comment = ls[2].substr(kTrusted.size());
  auto global = base64_decode(ls[3]);
  if (!global) return bad(global.error());
  if (global->size() != 64) return bad("неверная длина общей подписи");
  std::memcpy(s.global_signature.data(), global->data(), 64);
  return s;
}

namespace {

// Starts libsodium ahead of the checks that follow and compares key ids, so a package signed with
// another key gets a message naming both ids. A matching id proves nothing by itself; the
// signature checks do that.
Status signed_by(const MinisignKey& key, const MinisignSignature& sig) {
  if (!sodium_ready()) return fail("не удалось запустить libsodium");
  if (sig.key_id != key.key_id)
    return fail("пакет подписан другим ключом (" + key_id_text(sig.key_id) + " вместо " +
                key_id_text(key.key_id) + ")");
  return {};
}

Status comment_holds(const MinisignKey& key, const MinisignSignature& sig) {
  // The global signature covers the 64 raw signature bytes followed by the comment without its
  // "trusted comment: " prefix. Changing either the signature or the comment therefore breaks it.
  std::string signed_comment(reinterpret_cast<const char*>(sig.signature.data()), sig.signature.size());
  signed_comment += sig.trusted_comment;
  if (crypto_sign_verify_detached(sig.global_signature.data(),
                                  reinterpret_cast<const unsigned char*>(signed_comment.data()),
                                  signed_comment.size(), key.public_key.data()) != 0)
    return fail("подпись доверенного комментария не сходится");
  return {};
}

// The prehashed form signs the body's BLAKE2b-512 digest, taken as it comes;
// the legacy form signs the body itself, which is kept until the verdict.
class SignatureValidator : public BodyValidator {
 public:
  SignatureValidator(const MinisignKey& key, const MinisignSignature& sig) : key_(key), sig_(sig) {
    // The digest length given here must equal the one used in verdict(), since BLAKE2b mixes the
    // length into the hash.
    if (sig_.prehashed) crypto_generichash_init(&state_, nullptr, 0, crypto_generichash_BYTES_MAX);
  }
  bool write(std::string_view chunk) override {
    if (sig_.prehashed)
      crypto_generichash_update(&state_, reinterpret_cast<const unsigned char*>(chunk.data()), chunk.size());
    else
      body_.append(chunk);
    // No chunk is refused on its own; whether the body is good is known only at the verdict.
    return true;
  }
  // Finishes the running hash, so it is to be called once, after the last chunk.
  std::optional<Error> verdict() override {
    bool good;
    if (sig_.prehashed) {
      std::array<unsigned char, crypto_generichash_BYTES_MAX> digest;
      crypto_generichash_final(&state_, digest.data(), digest.size());
      good = crypto_sign_verify_detached(sig_.signature.data(), digest.data(), digest.size(), key_.public_key.data()) == 0;
    } else {
      good = crypto_sign_verify_detached(sig_.signature.data(), reinterpret_cast<const unsigned char*>(body_.data()),
                                         body_.size(), key_.public_key.data()) == 0;
    }
    if (good) return std::nullopt;
    return fail(ErrorKind::Integrity, "подпись пакета не сходится");
  }

 private:
  MinisignKey key_;
  MinisignSignature sig_;
  crypto_generichash_state state_{};
  std::string body_;
};

// Keeps its own copies of the key and signature and makes a new validator for each request, so the
// hash state of one body never carries over to another.
class SignatureRule : public BodyRule {
 public:
  SignatureRule(const MinisignKey& key, const MinisignSignature& sig) : key_(key), sig_(sig) {}
  std::unique_ptr<BodyValidator> validator() const override { return std::make_unique<SignatureValidator>(key_, sig_); }

 private:
  MinisignKey key_;
  MinisignSignature sig_;
};

}  // namespace

Status check_minisign_signature(const MinisignKey& key, const MinisignSignature& sig) {
  OSTREL_CHECK(signed_by(key, sig));
  return comment_holds(key, sig);
}

// The rule judges the body alone; the key id and the trusted comment are left to
// check_minisign_signature.
std::shared_ptr<const BodyRule> minisign_rule(const MinisignKey& key, const MinisignSignature& sig) {
  return std::make_shared<const SignatureRule>(key, sig);
}

Status verify_minisign_file(const MinisignKey& key, const MinisignSignature& sig,
                            const std::filesystem::path& file) {
  // Comparing ids first spares reading the whole file when the key is the wrong one.
  OSTREL_CHECK(signed_by(key, sig));
  auto validator = minisign_rule(key, sig)->validator();
  platform::FileReader in(file);
  if (in.error()) return fail(io_error_text(file, in.error()));
  std::vector<char> buf(1 << 16);
  for (;;) {
    long n = in.read(buf.data(), buf.size());
    // A read error returns before the verdict, so a file read only in part is reported as an I/O
    // failure and not as a bad signature.
    if (n < 0) return fail(io_error_text(file, in.error()));
    if (n == 0) break;
    validator->write(std::string_view(buf.data(), static_cast<size_t>(n)));
  }
  if (auto wrong = validator->verdict()) return std::move(*wrong);
  return comment_holds(key, sig);
}

bool trusted_comment_names_release(std::string_view comment, std::string_view file_name,
                                   std::string_view version) {
  // The flags keep the result of the last matching field, so the counts are needed as well: with
  // "file:a" then "file:b" and the expected name "b", file_ok ends true, but files is 2 and the
  // comment is refused.
  int files = 0, versions = 0;
  bool file_ok = false, version_ok = false;
  for (size_t start = 0;;) {
    size_t tab = comment.find('\t', start);
    std::string_view field =
        comment.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start);
    if (field.starts_with("file:")) {
      ++files;
      file_ok = field.substr(5) == file_name;
    } else if (field.starts_with("version:")) {
      ++versions;
      version_ok = field.substr(8) == version;
    }
    if (tab == std::string_view::npos) break;
    start = tab + 1;
  }
  // Empty expected values are refused because a bare "file:" or "version:" field would otherwise
  // match them.
  return files == 1 && versions == 1 && file_ok && version_ok && !file_name.empty() && !version.empty();
}

}  // namespace ostrel::updater
