/*
 * Checks that baseName returns a name without a slash unchanged.
 */
#include <gtest/gtest.h>

#include "metrics/base_name.h"

TEST(Smoke, Builds) { EXPECT_EQ(baseName("a"), "a"); }
