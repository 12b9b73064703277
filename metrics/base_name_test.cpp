/*
 * Compares baseName's result exactly over a table of paths, from empty and all-slash ones to names
 * holding backslashes, a space or a lone non-ASCII byte.
 */
#include "metrics/base_name.h"

#include <gtest/gtest.h>

namespace metrics {

namespace {

TEST(BaseName, LastElementOnBytes) {
  struct Case {
    std::string_view path;
    std::string_view expected;
  };
  // "/etc/ssl//certs//" first loses its trailing slashes, then everything up to the last slash
  // left, giving "certs".
  const Case cases[] = {
      {"", "."},
      {"/", "/"},
      {"///", "/"},
      {"/etc/ssl/certs/server.crt", "server.crt"},
      {"server.crt", "server.crt"},
      {"/server.crt", "server.crt"},
      {"certs/", "certs"},
      {"/etc/ssl//certs//", "certs"},
      {"//x//", "x"},
      {"a/..", ".."},
      {"a/../", ".."},
      {".", "."},
      {"./", "."},
      {"C:\\certs\\server.crt", "C:\\certs\\server.crt"},
      {"dir/sub\\server.crt", "sub\\server.crt"},
      {"dir/ ", " "},
      {"dir/caf\xE9.pem", "caf\xE9.pem"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(baseName(c.path), c.expected);
  }
}

}  // namespace

}  // namespace metrics
