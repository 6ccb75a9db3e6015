/*
 * Checks the reading of minisign keys and signatures and the verification of a package file
 * against them. MinisignSigner makes real signatures with a fresh key pair, and the tests then
 * change one thing at a time: the key id, the key, the package or the comment. The error text
 * shows which step refused. A separate table covers the rule that the trusted comment must name
 * the announced file and version.
 */
#include "updater/minisign.h"

#include <gtest/gtest.h>

#include "minisign_writer.h"
#include "support/temp_dir.h"

using namespace ostrel;
using namespace ostrel::updater;
using ostrel::test::MinisignSigner;
using ostrel::test::TempDir;

namespace {

struct MinisignTest : ::testing::Test {
  MinisignSigner signer;
  TempDir dir;
  // The length is given because the text holds a NUL: 16 + 1 + 5 bytes and the literal's own
  // closing NUL make 23.
  std::string data = std::string("launcher package\0bytes", 23);
  std::filesystem::path file = dir / "pkg.AppImage";
  void SetUp() override { test::write_file(file, data); }

  // Goes through key, signature and file in that order and returns the first error. The package is
  // read from `file` at each call, so a test changes the file on disk, not `data`.
  Status verify(const std::string& key_text, const std::string& sig_text) {
    auto key = parse_minisign_key(key_text);
    if (!key) return fail(key.error());
    auto sig = parse_minisign_signature(sig_text);
    if (!sig) return fail(sig.error());
    return verify_minisign_file(*key, *sig, file);
  }
};

// Two forms, three spellings of the key and two of the signature make twelve combinations. The key
// may be the whole file, that file in base64 again, or its second line alone.
TEST_F(MinisignTest, AcceptsBothFormsInEveryEncoding) {
  for (bool prehashed : {true, false}) {
    std::string sig = signer.signature_file(data, "timestamp:1\tfile:pkg 0.3.0", prehashed);
    // Drops the comment line and keeps the base64 line with its line break.
    std::string key_line = signer.key_file().substr(signer.key_file().find('\n') + 1);
    for (const std::string& key : {signer.key_file(), base64_encode(signer.key_file()), key_line}) {
      for (const std::string& s : {sig, base64_encode(sig)}) {
        auto ok = verify(key, s);
        EXPECT_TRUE(ok.ok()) << (prehashed ? "ED " : "Ed ") << ok.error();
      }
    }
    auto parsed = parse_minisign_signature(sig);
    ASSERT_TRUE(parsed.ok());
    EXPECT_EQ(parsed->prehashed, prehashed);
    EXPECT_EQ(parsed->trusted_comment, "timestamp:1\tfile:pkg 0.3.0");
  }
}

TEST_F(MinisignTest, RefusesWhatWasNotSignedByTheKey) {
  std::string good = signer.signature_file(data, "file:pkg 0.3.0");

  // Another key id in the signature.
  std::string other_id(8, '\x5a');
  // Signed with the right secret key, so only the id written in the signature differs. Eight equal
  // bytes print the same in either byte order. The expected text ends before the signer's own id,
  // which is random.
  auto wrong_id = verify(signer.key_file(), signer.signature_file(data, "file:pkg 0.3.0", true, other_id));
  ASSERT_FALSE(wrong_id.ok());
  EXPECT_EQ(wrong_id.error().rfind("пакет подписан другим ключом (5A5A5A5A5A5A5A5A вместо ", 0), 0u)
      << wrong_id.error();

  // Another key pair with the same id.
  MinisignSigner stranger;
  // With equal ids the check gets past the id comparison, and the refusal has to come from the
  // signature itself.
  stranger.key_id = signer.key_id;
  auto wrong_key = verify(stranger.key_file(), good);
  ASSERT_FALSE(wrong_key.ok());
  EXPECT_EQ(wrong_key.error(), "подпись пакета не сходится");

  // A changed package, in both forms.
  for (bool prehashed : {true, false}) {
    std::string sig = signer.signature_file(data, "file:pkg 0.3.0", prehashed);
    test::write_file(file, data + "!");
    auto tampered = verify(signer.key_file(), sig);
    ASSERT_FALSE(tampered.ok());
    EXPECT_EQ(tampered.error(), "подпись пакета не сходится");
    // The right package goes back on disk, since the comment check further down is reached only
    // when the package's signature holds.
    test::write_file(file, data);
  }

  // A trusted comment changed after signing.
  std::string edited = good;
  // The comment is covered by the second signature alone, so the package's own signature still
  // matches and the error names the comment.
  edited.replace(edited.find("0.3.0"), 5, "9.9.9");
  auto comment = verify(signer.key_file(), edited);
  ASSERT_FALSE(comment.ok());
  EXPECT_EQ(comment.error(), "подпись доверенного комментария не сходится");
}

TEST(MinisignFormats, MalformedKeysAndSignatures) {
  struct Case { std::string text; std::string prefix; };
  for (const Case& c : std::vector<Case>{
           {"not base64 !", "Некорректный открытый ключ обновлений: "},
           {base64_encode("RWQ short"), "Некорректный открытый ключ обновлений: "},
           {"untrusted comment: minisign public key\n", "Некорректный открытый ключ обновлений: нет строки ключа"},
       }) {
    auto k = parse_minisign_key(c.text);
    ASSERT_FALSE(k.ok()) << c.text;
    EXPECT_EQ(k.error().rfind(c.prefix, 0), 0u) << k.error();
  }
  MinisignSigner s;
  std::string sig = s.signature_file("x", "c");
  // Starting the search at size - 2 skips the closing line break, so the cut falls before the
  // fourth line, the signature over the comment.
  std::string three_lines = sig.substr(0, sig.rfind('\n', sig.size() - 2));
  std::string unknown_alg = sig;
  // Takes the text between the first and second line breaks, the line that starts with the two
  // algorithm letters.
  std::string line = base64_decode(sig.substr(sig.find('\n') + 1, sig.find('\n', sig.find('\n') + 1) - sig.find('\n') - 1)).value();
  // "ED" becomes "EX", while the length, id and signature stay as they were.
  line[1] = 'X';
  // The search includes the line break, so it cannot match inside "untrusted" on the first line.
  unknown_alg = "untrusted comment: x\n" + base64_encode(line) + sig.substr(sig.find("\ntrusted"));
  for (const Case& c : std::vector<Case>{
           {"garbage", "Некорректная подпись пакета: "},
           {three_lines, "Некорректная подпись пакета: не хватает строк"},
           {unknown_alg, "Некорректная подпись пакета: неизвестный алгоритм подписи"},
       }) {
    auto p = parse_minisign_signature(c.text);
    ASSERT_FALSE(p.ok()) << c.text;
    EXPECT_EQ(p.error().rfind(c.prefix, 0), 0u) << p.error();
  }
}

TEST(TrustedComment, NamesTheAnnouncedFileAndVersionExactlyOnce) {
  const std::string file = "ostrel-vizovide_0.3.0_amd64.AppImage";
  struct Case { std::string comment; bool names; };
  // Fields are split at tabs, and other fields may stand anywhere among them. There must be one
  // "file:" and one "version:" field, each equal to the announced text with nothing trimmed. A
  // space does not split fields: in the row with "file:" and "version:" parted by a space, both
  // are one file field.
  for (const Case& c : std::vector<Case>{
           {"timestamp:1700000000\tfile:" + file + "\tversion:0.3.0", true},
           {"version:0.3.0\tfile:" + file, true},
           {"file:" + file + "\tversion:0.3.0\thashed", true},
           // Another file signed for the same version.
           {"file:ostrel-vizovide_0.2.9_amd64.AppImage\tversion:0.3.0", false},
           {"file:\tversion:0.3.0", false},
           // Only the announced text reads as the version.
           {"file:" + file + "\tversion:v0.3.0", false},
           {"file:" + file + "\tversion:v9.9.9", false},
           {"file:" + file + "\tversion: 0.3.0 ", false},
           {"file:" + file + "\tversion:0.3.0 ", false},
           {"file:" + file + "\tversion:0.3.0+b1", false},
           {"file:" + file + "\tversion:", false},
           // A field of either kind twice, the announced one first or not.
           {"file:" + file + "\tversion:0.3.0\tversion:9.9.9", false},
           {"file:" + file + "\tversion:9.9.9\tversion:0.3.0", false},
           {"file:" + file + "\tfile:other\tversion:0.3.0", false},
           {"file:" + file + "\tversion:0.3.0\tfile:" + file, false},
           // One of them missing, or only as words of another field.
           {"timestamp:1700000000\tfile:" + file, false},
           {"version:0.3.0", false},
           {"file:" + file + " version:0.3.0", false},
           {" version:0.3.0\tfile:" + file, false},
           {"", false},
       }) {
    EXPECT_EQ(trusted_comment_names_release(c.comment, file, "0.3.0"), c.names) << c.comment;
  }
}

}  // namespace
