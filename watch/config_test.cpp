#include "watch/config.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace watch {

namespace {

struct Entry {
  const sources::Source* kind;
  bool optional;
  std::string pattern;
  bool operator==(const Entry&) const = default;
};

void PrintTo(const Entry& entry, std::ostream* out) {
  *out << '"' << entry.kind->keyword << '"' << (entry.optional ? " optional " : " ") << entry.pattern;
}

struct ConfigCase {
  std::string text;
  std::vector<Entry> entries;
  std::optional<uint32_t> minElements;
};

constexpr const sources::Source* kFile = &sources::kFile;
constexpr const sources::Source* kBundle = &sources::kBundle;
constexpr const sources::Source* kKubeconfig = &sources::kKubeconfig;

TEST(ParseConfig, Entries) {
  const ConfigCase cases[] = {
      {"", {}, {}},
      {"# only a comment\n\n   \n\t# indented comment\n", {}, {}},
      {"/a/*.pem\n", {{kFile, false, "/a/*.pem"}}, {}},
      {"/a/*.pem", {{kFile, false, "/a/*.pem"}}, {}},
      {"  \t/a/b c.pem \t\n", {{kFile, false, "/a/b c.pem"}}, {}},
      {"/a/cert.pem   # certbot\n", {{kFile, false, "/a/cert.pem"}}, {}},
      {"/a/cert.pem\t#certbot\n", {{kFile, false, "/a/cert.pem"}}, {}},
      {"/a/b#c.pem\n", {{kFile, false, "/a/b#c.pem"}}, {}},
      {"/a/b[ ]#c.pem\n", {{kFile, false, "/a/b[ ]#c.pem"}}, {}},
      {"/a/b [#]c.pem\n", {{kFile, false, "/a/b [#]c.pem"}}, {}},
      {"/a/x.pem\r\n/b/y.pem\r", {{kFile, false, "/a/x.pem"}, {kFile, false, "/b/y.pem"}}, {}},
      {"/a/x\r.pem\n", {{kFile, false, "/a/x\r.pem"}}, {}},
      {"optional /a/*.pem\n", {{kFile, true, "/a/*.pem"}}, {}},
      {"optional\t \t/a/*.pem # etcd\n", {{kFile, true, "/a/*.pem"}}, {}},
      {"min_elements 2\n/a\nmin_elements 3\n", {{kFile, false, "/a"}}, 3},
      {"min_elements\t4096\r\n", {}, 4096},
      {"bundle /etc/letsencrypt/live/*/fullchain.pem # chain first\n"
       "optional kubeconfig\t/etc/kubernetes/*.conf\r\n"
       "kubeconfig /root/.kube/config\n"
       "optional  bundle /a/b c.pem \n",
       {{kBundle, false, "/etc/letsencrypt/live/*/fullchain.pem"},
        {kKubeconfig, true, "/etc/kubernetes/*.conf"},
        {kKubeconfig, false, "/root/.kube/config"},
        {kBundle, true, "/a/b c.pem"}},
       {}},
      // The keywords are words of their own: glued to a pattern they are part of it.
      {"/bundle /x\n", {{kFile, false, "/bundle /x"}}, {}},
  };
  for (const ConfigCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    const ConfigResult result = parseConfig(c.text, "watch.conf");
    ASSERT_EQ(result.error, "");
    std::vector<Entry> entries;
    for (const WatchEntry& entry : result.config.entries) entries.push_back({entry.source, entry.optional, entry.pattern});
    EXPECT_EQ(entries, c.entries);
    EXPECT_EQ(result.config.minElements, c.minElements);
  }
}

TEST(ParseConfig, BadLineNamesFileLineAndText) {
  const std::string expected =
      "expected [optional] /PATTERN, [optional] bundle /PATTERN, [optional] kubeconfig /PATTERN or min_elements N";
  const std::string absolute = "a pattern must be an absolute path";
  const std::string count = "min_elements takes a whole number from 1 to 4096";
  const struct {
    std::string name;
    std::string text;
    std::string error;
  } cases[] = {
      {"w.conf", "relative/*.pem\n", "w.conf:1: " + expected + ": \"relative/*.pem\""},
      {"w.conf", "# c\n\n  bundles /a # x\r\n", "w.conf:3: " + expected + ": \"bundles /a # x\""},
      {"w.conf", "bundle/a\n", "w.conf:1: " + expected + ": \"bundle/a\""},
      {"w.conf", "bundle\n", "w.conf:1: " + absolute + ": \"bundle\""},
      {"w.conf", "kubeconfig ~/.kube/config\n", "w.conf:1: " + absolute + ": \"kubeconfig ~/.kube/config\""},
      {"w.conf", "optional kubeconfig\n", "w.conf:1: " + absolute + ": \"optional kubeconfig\""},
      {"w.conf", "bundle optional /a\n", "w.conf:1: " + absolute + ": \"bundle optional /a\""},
      {"w.conf", "optional relative\n", "w.conf:1: " + absolute + ": \"optional relative\""},
      {"w.conf", "optional\n", "w.conf:1: " + absolute + ": \"optional\""},
      {"w.conf", "optional min_elements 2\n", "w.conf:1: " + absolute + ": \"optional min_elements 2\""},
      {"w.conf", "min_elements\n", "w.conf:1: " + count + ": \"min_elements\""},
      {"w.conf", "min_elements 0\n", "w.conf:1: " + count + ": \"min_elements 0\""},
      {"w.conf", "min_elements 02\n", "w.conf:1: " + count + ": \"min_elements 02\""},
      {"w.conf", "min_elements +2\n", "w.conf:1: " + count + ": \"min_elements +2\""},
      {"w.conf", "min_elements 4097\n", "w.conf:1: " + count + ": \"min_elements 4097\""},
      {"w.conf", "min_elements 99999999999999999999\n", "w.conf:1: " + count + ": \"min_elements 99999999999999999999\""},
      {"w.conf", "min_elements2\n", "w.conf:1: " + expected + ": \"min_elements2\""},
      {"w.conf", std::string("/a/x\0y\n", 7), "w.conf:1: a line cannot hold a NUL byte: \"/a/x\\\\x00y\""},
      // Control bytes in the config's name and its text never reach the terminal raw.
      {"conf\x1b[2J\n.conf", "\x1b]0;x\x07\n", "conf\\\\x1b[2J\\n.conf:1: " + expected + ": \"\\\\x1b]0;x\\\\a\""},
      {"w\"q.conf", "a\"b\\\n", "w\\\"q.conf:1: " + expected + ": \"a\\\"b\\\\\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.text));
    EXPECT_EQ(parseConfig(c.text, c.name).error, c.error);
  }
}

}  // namespace

}  // namespace watch
