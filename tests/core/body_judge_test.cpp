// The body judge: the size bounds the body while it arrives, and the verdict
// names the first check that fails; a file is there and right by the same checks.
#include "core/body_judge.h"

#include <gtest/gtest.h>

#include <cctype>

#include "core/digest.h"
#include "support/temp_dir.h"

using namespace ostrel;

namespace {

std::string upper(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

TEST(BodyJudge, VerdictsInOrderAndTheBound) {
  const std::string body = "0123456789";
  struct Case {
    const char* name;
    ExpectedBody want;
    uint64_t cap;
    bool admitted;                // every chunk was taken
    std::optional<std::string> verdict;
  } cases[] = {
      {"all right", {10, sha1_hex(body), sha512_hex(body)}, 100, true, std::nullopt},
      {"digests in upper case", {std::nullopt, upper(sha1_hex(body)), upper(sha512_hex(body))}, 100, true, std::nullopt},
      {"short", {11, sha1_hex(body), std::nullopt}, 100, true, "получено 10 байт вместо 11"},
      {"long: stopped at the bound", {4, std::nullopt, std::nullopt}, 100, false, "получено 5 байт вместо 4"},
      {"size before digest", {9, sha1_hex("x"), std::nullopt}, 100, false, "получено 10 байт вместо 9"},
      {"SHA-1", {10, sha1_hex("x"), std::nullopt}, 100, true, "файл не совпал с контрольной суммой"},
      {"SHA-512", {std::nullopt, sha1_hex(body), sha512_hex("x")}, 100, true, "файл не совпал с контрольной суммой"},
      {"past the cap without a size", {}, 7, false, "файл больше 7 байт"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    BodyJudge judge(c.want, c.cap);
    bool admitted = true;
    for (size_t at = 0; at < body.size() && admitted; at += 5) admitted = judge.admit(std::string_view(body).substr(at, 5));
    EXPECT_EQ(admitted, c.admitted);
    auto v = judge.verdict();
    EXPECT_EQ(v ? std::optional<std::string>(v->message) : std::nullopt, c.verdict);
    if (v) { EXPECT_EQ(v->kind, ErrorKind::Integrity); }
  }
}

// The counts in the judge's causes take their noun's form, and in the
// mismatch the participle agrees with the count too.
TEST(BodyJudge, CountsInTheCausesReadAsRussian) {
  struct Case {
    uint64_t n;
    const char* mismatch;  // n bytes received, one more expected
    const char* over;      // n bytes as the cap
  } cases[] = {
      {1, "получен 1 байт вместо 2", "файл больше 1 байта"},
      {2, "получено 2 байта вместо 3", "файл больше 2 байт"},
      {5, "получено 5 байт вместо 6", "файл больше 5 байт"},
      {11, "получено 11 байт вместо 12", "файл больше 11 байт"},
      {21, "получен 21 байт вместо 22", "файл больше 21 байта"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.n);
    const std::string body(c.n, 'x');
    BodyJudge sized({c.n + 1, std::nullopt, std::nullopt}, 1000);
    EXPECT_TRUE(sized.admit(body));
    auto short_one = sized.verdict();
    ASSERT_TRUE(short_one);
    EXPECT_EQ(short_one->message, c.mismatch);
    BodyJudge capped({}, c.n);
    EXPECT_FALSE(capped.admit(body + "x"));
    auto past = capped.verdict();
    ASSERT_TRUE(past);
    EXPECT_EQ(past->message, c.over);
  }
}

TEST(PresentAndRight, ByTheSameChecks) {
  test::TempDir dir;
  test::write_file(dir / "a.jar", "abc");
  test::write_file(dir / "empty", "");
  std::filesystem::create_directories(dir / "folder");
  struct Case {
    const char* file;
    ExpectedBody want;
    bool right;
  } cases[] = {
      {"a.jar", {}, true},
      {"a.jar", {3}, true},
      {"a.jar", {4}, false},
      {"a.jar", {3, upper(sha1_hex("abc"))}, true},
      {"a.jar", {3, sha1_hex("abd")}, false},
      {"a.jar", {std::nullopt, std::nullopt, sha512_hex("abc")}, true},
      {"a.jar", {std::nullopt, std::nullopt, sha512_hex("abd")}, false},
      {"empty", {}, false},                     // an empty file is no download
      {"empty", {0}, true},                     // unless that is its size
      {"empty", {std::nullopt, sha1_hex("")}, true},  // or a digest vouches for it
      {"folder", {}, false},
      {"missing", {}, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(present_and_right(dir / c.file, c.want), c.right)
        << c.file << " " << c.want.size.value_or(0) << " " << c.want.sha1.value_or("-");
}
