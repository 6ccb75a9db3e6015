/*
 * Checks the identity used for offline play: a player name reduced to an acceptable form, and a
 * UUID computed from that name. The UUID has to be the same for a name every time, so one known
 * value is pinned and others are checked for form. MD5 is tested separately against published
 * digests.
 */
#include "core/offline_identity.h"

#include <gtest/gtest.h>

#include "core/digest.h"

using namespace ostrel;

TEST(OfflineName, Sanitised) {
  struct Case { std::string wanted, name; } cases[] = {
      {"\xD0\x92\xD0\xB0\xD1\x81\xD1\x8F_Pro!", "_Pro"},
      {"ab", "Player"},
      {"", "Player"},
      {"abcdefghijklmnopqrst", "abcdefghijklmnop"},
      {"Steve", "Steve"},
      {"a b-c", "abc"},
  };
  // Blanks, hyphens, "!" and Cyrillic letters drop out, and 20 letters are cut to 16. The
  // two-letter "ab" is too short and gives way to "Player", while "abc" left over from "a b-c" is
  // long enough.
  for (const auto& c : cases) EXPECT_EQ(sanitize_offline_name(c.wanted), c.name) << c.wanted;
}

TEST(OfflineUuid, KnownNamesAndForm) {
  EXPECT_EQ(offline_uuid("Notch"), "b50ad385829d3141a2167e7d7539ba7f");
  for (const char* name : {"Player", "Steve", "_Pro", "abcdefghijklmnop"}) {
    auto u = offline_uuid(name);
    ASSERT_EQ(u.size(), 32u) << name;
    EXPECT_EQ(u.find_first_not_of("0123456789abcdef"), std::string::npos) << name;
    // Digit 12 is the UUID version, 3 for name-based MD5. Digit 16 carries the variant, whose top
    // bits 10 leave 8, 9, a or b. The value for "Notch" above has 3 and a there.
    EXPECT_EQ(u[12], '3') << name;
    EXPECT_NE(std::string("89ab").find(u[16]), std::string::npos) << name;
  }
}

TEST(OfflineUuid, Md5MatchesTheStandardsExamples) {
  auto hex = [](const std::array<uint8_t, 16>& d) { return to_hex(d.data(), d.size()); };
  // The 80-digit text is longer than MD5's 64-byte block, so it exercises more than one block. The
  // empty text consists of padding alone.
  const std::pair<const char*, const char*> rfc[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& [text, digest] : rfc) EXPECT_EQ(hex(md5(text)), digest) << text;
}
