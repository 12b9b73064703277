/*
 * Checks that inspecting a nonexistent path yields zero good and expires.
 */
#include <gtest/gtest.h>

#include "inspection/inspect.h"

TEST(Smoke, MissingFileIsUnreadable) {
  Inspection got = inspectCertificate("/nonexistent/file.pem");
  EXPECT_EQ(got.good, 0);
  EXPECT_EQ(got.expires, 0);
}
