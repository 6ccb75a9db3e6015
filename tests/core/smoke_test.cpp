/*
 * Checks that a Result built from a plain value reports success.
 */
#include <gtest/gtest.h>
#include "core/result.h"
TEST(Smoke, Builds) { ostrel::Result<int> r(3); EXPECT_TRUE(r.ok()); }
