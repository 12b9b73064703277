/*
 * Checks parseConfig and parseOperand against tables that pair an input with the entries or the
 * exact message it must give. Good rows are compared field by field, bad ones by the whole error
 * text, so a change of wording or of the shipped kinds shows up here as well. Rows run against
 * sources::sources() unless a test passes kWithKeystore, a list with a kind built here to exercise
 * options. The tests share constants only. Inside a table a failed ASSERT ends the test, while a
 * failed EXPECT lets the later rows run.
 */
#include "watch/config.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "metrics/quote.h"

namespace watch {

namespace {

// The part of a WatchEntry the tables compare. The kind is compared by address, so a row must
// point at the very object the parser was given. Options are left out and checked separately where
// they matter.
struct Entry {
  const sources::Source* kind;
  bool optional;
  std::string pattern;
  bool operator==(const Entry&) const = default;
};

// GoogleTest finds this by argument-dependent lookup and uses it in failure messages; without it
// the kind would not show as its keyword.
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

// The rows cover where a comment may start, what counts as a blank, line ends and keywords. In
// "/a/b [#]c.pem" the '#' follows '[', so it stays in the pattern. One '\r' is dropped at a line's
// end, even when no line feed follows, but kept in the middle. Of two min_elements lines the later
// one counts, so 2 and then 3 gives 3.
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
    // PrintToString escapes tabs, line feeds and other control bytes, so the failing row can be
    // read in the trace.
    SCOPED_TRACE(testing::PrintToString(c.text));
    const ConfigResult result = parseConfig(c.text, "watch.conf");
    // Stops here on an error, since the entries of a refused config say nothing about the row.
    ASSERT_EQ(result.error, "");
    std::vector<Entry> entries;
    for (const WatchEntry& entry : result.config.entries) entries.push_back({entry.source, entry.optional, entry.pattern});
    EXPECT_EQ(entries, c.entries);
    EXPECT_EQ(result.config.minElements, c.minElements);
  }
}

TEST(ParseConfig, BadLineNamesFileLineAndText) {
  // Names the shipped kinds in their table's order, with the options each one takes; a kind added,
  // moved or given an option changes this text.
  const std::string expected =
      "expected [optional] /PATTERN, [optional] bundle /PATTERN, [optional] kubeconfig /PATTERN, [optional] der /PATTERN, [optional] pkcs7 /PATTERN, [optional] pkcs12 [passphrase-file=/PATH] /PATTERN, [optional] jks [passphrase-file=/PATH] /PATTERN, [optional] crl /PATTERN or min_elements N";
  const std::string absolute = "a pattern must be an absolute path";
  const std::string count = "min_elements takes a whole number from 1 to 4096";
  // The number after the name counts blank and comment lines too: in "# c\n\n  bundles /a # x\r\n"
  // the bad line is the third. The quoted text has lost its outer blanks and '\r' but kept its
  // comment. The row with a NUL byte passes its length, 7, because a string built from the bare
  // literal would end at that byte.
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


// Up to kMaxConfigEntries entries are read, whatever else the config holds;
// one more ends the reading at once, so that what a run keeps of a config
// stays bounded.
TEST(ParseConfig, BoundedInEntries) {
  // Three lines per entry, so the config at the bound has 30000 lines and shows that entries are
  // counted, not lines.
  std::string full;
  for (size_t i = 0; i < kMaxConfigEntries; ++i) full += "# comment\n\n/a/" + std::to_string(i) + "\n";
  std::string manyLines;
  // 700000 lines of 3 bytes make 2100000 bytes, less than kMaxConfigBytes, so it is the number of
  // entries that refuses this text.
  for (size_t i = 0; i < 700000; ++i) manyLines += "/a\n";
  const std::string over = "config \"w.conf\" holds more than 10000 entries, more than a run watches";
  // In "one more before a bad line" entry 10001 comes first, so its error is reported and
  // "relative" is never read. The rows over the bound expect 0 entries because parseConfig clears
  // the list before it returns.
  const struct {
    const char* name;
    std::string text;
    size_t entries;
    std::string error;
  } cases[] = {
      {"at the bound", full + "min_elements 2\n# end\n", kMaxConfigEntries, ""},
      {"one more", full + "bundle /b\n", 0, over},
      {"one more before a bad line", full + "/b\nrelative\n", 0, over},
      {"700,000 lines", manyLines, 0, over},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ConfigResult result = parseConfig(c.text, "w.conf");
    EXPECT_EQ(result.error, c.error);
    EXPECT_EQ(result.config.entries.size(), c.entries);
  }
}


// The option grammar, on a kind made for the test: NAME=VALUE words between
// the keyword and the pattern, each a row of the kind's, at most once, with
// the value it takes.
bool addNothing(const sources::Context&) { return true; }
constexpr sources::Option kKeystoreOptions[] = {{"passphrase-file", sources::Takes::kAbsolutePath, "/PATH"}};
// Stays at namespace scope because entries keep a pointer to their kind, which the tests compare
// with this object's address.
constexpr sources::Source kKeystore{"keystore", kKeystoreOptions, addNothing};
// Holds the plain kind as well, so bare patterns still parse, but not bundle, which is why "bundle
// /x" is refused below.
constexpr const sources::Source* kWithKeystore[] = {&sources::kFile, &kKeystore};

TEST(ParseConfig, OptionsBetweenKeywordAndPattern) {
  // The second row has an '=' inside the value and another in the pattern: the word splits at its
  // first '=', and the pattern's leading '/' ends the options before "c=d.p12" is reached.
  const struct {
    std::string text;
    std::string pattern;
    std::string passphraseFile;  // empty when not given
  } good[] = {
      {"keystore passphrase-file=/etc/kafka/pass /etc/kafka/*.p12\n", "/etc/kafka/*.p12", "/etc/kafka/pass"},
      {"optional keystore\tpassphrase-file=/p=q  /a/b c=d.p12 # x\n", "/a/b c=d.p12", "/p=q"},
      {"keystore /a/x.p12\n", "/a/x.p12", ""},
  };
  for (const auto& c : good) {
    SCOPED_TRACE(c.text);
    const ConfigResult result = parseConfig(c.text, "w.conf", kWithKeystore);
    ASSERT_EQ(result.error, "");
    ASSERT_EQ(result.config.entries.size(), 1u);
    const WatchEntry& entry = result.config.entries[0];
    EXPECT_EQ(entry.source, &kKeystore);
    EXPECT_EQ(entry.pattern, c.pattern);
    const std::string* given = sources::findOption(entry.options, kKeystoreOptions[0]);
    // An empty string can stand for an option that was not given, because a given value has to
    // start with '/' and so is never empty.
    EXPECT_EQ(given == nullptr ? "" : *given, c.passphraseFile);
    EXPECT_EQ(entry.options.size(), c.passphraseFile.empty() ? 0u : 1u);
  }
  const std::string expected =
      "expected [optional] /PATTERN, [optional] keystore [passphrase-file=/PATH] /PATTERN or min_elements N";
  // An empty value fails like a relative one, as it has no leading '/'. "=/p" is an option with an
  // empty name. In the last but one row no keyword comes first, so the word is looked up as a kind
  // and the message lists the forms.
  const struct {
    std::string text;
    std::string why;
  } bad[] = {
      {"keystore passphrase-file=/a passphrase-file=/b /x\n", "passphrase-file is given twice"},
      {"keystore passphrase-file=pass /x\n", "passphrase-file takes an absolute path"},
      {"keystore passphrase-file= /x\n", "passphrase-file takes an absolute path"},
      {"keystore colour=red /x\n", "keystore takes no option \"colour\""},
      {"keystore =/p /x\n", "keystore takes no option \"\""},
      {"keystore passphrase-file=/p\n", "a pattern must be an absolute path"},
      {"keystore passphrase-file=/p x\n", "a pattern must be an absolute path"},
      {"passphrase-file=/p /x\n", expected},
      {"bundle /x\n", expected},
  };
  for (const auto& c : bad) {
    SCOPED_TRACE(c.text);
    // The message quotes the line without its line feed, so the last character of the text is cut
    // off; each row here has to end in one.
    EXPECT_EQ(parseConfig(c.text, "w.conf", kWithKeystore).error,
              "w.conf:1: " + c.why + ": " + metrics::quoteLabelValue(c.text.substr(0, c.text.size() - 1)));
  }
  // The shipped kinds take none yet.
  EXPECT_EQ(parseConfig("bundle passphrase-file=/p /x", "w.conf").error,
            "w.conf:1: bundle takes no option \"passphrase-file\": \"bundle passphrase-file=/p /x\"");
}

// An operand is read as a config line, but its pattern may be relative, a
// bare operand is a pattern whole as it always was, and min_elements is -m.
TEST(ParseOperand, AsAConfigLine) {
  // An operand without a leading keyword keeps its blanks, as "certs/site cert.pem " does, and may
  // be empty. After a keyword the blanks at both ends go. " bundle /x" starts with a blank, so its
  // first word is empty and the whole text is a plain pattern.
  const struct {
    std::string operand;
    Entry entry;
  } good[] = {
      {"bundle /etc/x/fullchain.pem", {kBundle, false, "/etc/x/fullchain.pem"}},
      {"kubeconfig\tetc/kubernetes/admin.conf ", {kKubeconfig, false, "etc/kubernetes/admin.conf"}},
      {"optional bundle live/*/fullchain.pem", {kBundle, true, "live/*/fullchain.pem"}},
      {"optional certs/*.pem", {kFile, true, "certs/*.pem"}},
      {"optional /a/x.pem", {kFile, true, "/a/x.pem"}},
      {"/a/b c.pem", {kFile, false, "/a/b c.pem"}},
      {"certs/site cert.pem ", {kFile, false, "certs/site cert.pem "}},
      {"bundles /x", {kFile, false, "bundles /x"}},
      {" bundle /x", {kFile, false, " bundle /x"}},
      {"", {kFile, false, ""}},
  };
  for (const auto& c : good) {
    SCOPED_TRACE(testing::PrintToString(c.operand));
    WatchEntry entry;
    std::string why;
    ASSERT_TRUE(parseOperand(c.operand, sources::sources(), entry, why)) << why;
    EXPECT_EQ((Entry{entry.source, entry.optional, entry.pattern}), c.entry);
  }
  // Differs from the config's list: patterns have no '/' and min_elements is missing. An option's
  // value is still "/PATH", since it must be absolute here too.
  const std::string expected =
      "expected [optional] PATTERN, [optional] bundle PATTERN, [optional] kubeconfig PATTERN, [optional] der PATTERN, [optional] pkcs7 PATTERN, [optional] pkcs12 [passphrase-file=/PATH] PATTERN, [optional] jks [passphrase-file=/PATH] PATTERN or [optional] crl PATTERN";
  // A keyword with nothing after it gets the list of forms, where a config line would get the
  // absolute-path message.
  const struct {
    std::string operand;
    std::string why;
  } bad[] = {
      {"bundle", expected},
      {"kubeconfig  ", expected},
      {"optional", expected},
      {"optional bundle", expected},
      {"min_elements 2", "an operand is an entry to watch; -m sets min_elements"},
      {"bundle colour=red x.pem", "bundle takes no option \"colour\""},
  };
  for (const auto& c : bad) {
    SCOPED_TRACE(c.operand);
    WatchEntry entry;
    std::string why;
    EXPECT_FALSE(parseOperand(c.operand, sources::sources(), entry, why));
    EXPECT_EQ(why, c.why);
  }
  WatchEntry entry;
  std::string why;
  // "ks.p12" has no '=', so it ends the options and becomes the pattern, though it does not start
  // with '/'.
  ASSERT_TRUE(parseOperand("keystore passphrase-file=/p ks.p12", kWithKeystore, entry, why)) << why;
  EXPECT_EQ(entry.pattern, "ks.p12");
  ASSERT_EQ(entry.options.size(), 1u);
  EXPECT_EQ(entry.options[0].value, "/p");
}

}  // namespace

}  // namespace watch
