#include "core/offline_identity.h"

#include <gtest/gtest.h>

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
  for (const auto& c : cases) EXPECT_EQ(sanitize_offline_name(c.wanted), c.name) << c.wanted;
}

TEST(OfflineUuid, KnownNamesAndForm) {
  EXPECT_EQ(offline_uuid("Notch"), "b50ad385829d3141a2167e7d7539ba7f");
  for (const char* name : {"Player", "Steve", "_Pro", "abcdefghijklmnop"}) {
    auto u = offline_uuid(name);
    ASSERT_EQ(u.size(), 32u) << name;
    EXPECT_EQ(u.find_first_not_of("0123456789abcdef"), std::string::npos) << name;
    EXPECT_EQ(u[12], '3') << name;
    EXPECT_NE(std::string("89ab").find(u[16]), std::string::npos) << name;
  }
}
