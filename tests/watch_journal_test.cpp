// What the launcher publishes and says: the probe's lines under each file's
// label, the label lines every run, and one change line, the companion's own,
// when a file turns unreadable or reads again.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "metrics/quote.h"
#include "tests/openssl_certificates.h"
#include "tests/scratch_directory.h"
#include "tests/watch_process.h"

namespace {

using metrics::quoteLabelValue;

// The lines of `text` that start with `start`, in their order.
std::string linesOf(const std::string& text, const std::string& start) {
  std::string lines;
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find('\n', at);
    const size_t next = end == std::string::npos ? text.size() : end + 1;
    if (text.compare(at, start.size(), start) == 0) lines.append(text, at, next - at);
    at = next;
  }
  return lines;
}

// The companion's line for `path`, with its line feed: its first, before the
// indented lines of a readable file's certificates.
std::string companionLine(const std::string& path) {
  const ProcessResult result = runProcess(EXPLAIN_PATH, {"certificate_metrics_explain", "--", path}, "/");
  EXPECT_TRUE(result.status == 0 || result.status == 1) << result.standardError;
  return result.standardOutput.substr(0, result.standardOutput.find('\n') + 1);
}

class WatchJournalTest : public testing::Test {
 protected:
  ProcessResult watch(const std::vector<std::string>& patterns) {
    std::vector<std::string> arguments = {"-o", scratch_ / "c.prom", "-d", scratch_ / "run", "--"};
    arguments.insert(arguments.end(), patterns.begin(), patterns.end());
    ProcessResult run = runWatch(arguments, scratch_.path());
    EXPECT_EQ(run.status, 0) << run.standardError;
    EXPECT_EQ(run.standardOutput, "");
    return run;
  }
  ScratchDirectory scratch_;
  const std::string good_ = readFile(kGoodCertificate);
};

TEST_F(WatchJournalTest, OneLineWhenAFileTurnsAndNoneWhileItStays) {
  const std::string a = scratch_ / "a.pem";
  const std::string absent = scratch_ / "absent.pem";
  copyFile(kGoodCertificate, a);
  copyFile(kGoodCertificate, scratch_ / "b.pem");
  const std::vector<std::string> patterns = {scratch_ / "*.pem", absent};

  // First seen unreadable counts as turned.
  EXPECT_EQ(watch(patterns).standardError, companionLine(absent));
  EXPECT_EQ(watch(patterns).standardError, "");
  writeFile(a, "not a certificate\n");
  const std::string unreadable = companionLine(a);
  EXPECT_NE(unreadable.find("readable 0: "), std::string::npos);
  EXPECT_EQ(watch(patterns).standardError, unreadable);
  EXPECT_EQ(watch(patterns).standardError, "");
  ASSERT_EQ(chmod(a.c_str(), 0), 0);
  // Unreadable for another reason is still unreadable: no line.
  EXPECT_EQ(watch(patterns).standardError, "");
  ASSERT_EQ(chmod(a.c_str(), 0644), 0);
  copyFile(kGoodCertificate, a);
  const std::string readable = companionLine(a);
  EXPECT_NE(readable.find("readable 1, notAfter "), std::string::npos);
  EXPECT_EQ(watch(patterns).standardError, readable);
  EXPECT_EQ(watch(patterns).standardError, "");
  EXPECT_EQ(withoutWatchTimestamp(readFile(scratch_ / "c.prom")),
            watchLines({{"a.pem", good_}, {"b.pem", good_}, {"absent.pem", ""}}));
}

// A pattern with magic that matches nothing is published as 0 under its own
// label, with its own reason; a file first seen readable gets no line.
TEST_F(WatchJournalTest, AnUnmatchedPatternReadsZeroWithItsReason) {
  copyFile(kGoodCertificate, scratch_ / "good.pem");
  const ProcessResult run = watch({"good.pem", "gone/*.pem"});
  EXPECT_EQ(run.standardError, quoteLabelValue(scratch_ / "gone/*.pem") +
                                   ": readable 0: no file matches the pattern, and its directory " +
                                   quoteLabelValue(scratch_ / "gone") + " cannot be opened: No such file or directory\n");
  EXPECT_EQ(withoutWatchTimestamp(readFile(scratch_ / "c.prom")), watchLines({{"good.pem", good_}, {"*.pem", ""}}));
}

// Labels are told apart; the line that says so comes when it first appears
// and when it changes, not on every run; a states file of the version before,
// which kept no warnings, logs it once more.
TEST_F(WatchJournalTest, LabelLinesWhenTheyFirstAppearAndChange) {
  for (const char* directory : {"clash", "clash/a", "clash/x", "clash/z"}) {
    ASSERT_EQ(mkdir((scratch_ / directory).c_str(), 0755), 0);
  }
  for (const char* file : {"clash/a/b", "clash/x/a:b", "clash/z/b"}) copyFile(kGoodCertificate, scratch_ / file);
  const std::string two = kWatchPrefix + "the label \"a:b\" fits more than one file: \"" + (scratch_ / "clash/a/b") +
                          "\" as \"a:b#1\", \"" + (scratch_ / "clash/x/a:b") + "\" as \"a:b#2\"\n";
  EXPECT_EQ(watch({scratch_ / "clash/*/*"}).standardError, two);
  EXPECT_EQ(watch({scratch_ / "clash/*/*"}).standardError, "");
  EXPECT_EQ(withoutWatchTimestamp(readFile(scratch_ / "c.prom")),
            watchLines({{"a:b#1", good_}, {"a:b#2", good_}, {"z:b", good_}}));

  // Gone, then back: it is logged again.
  ASSERT_EQ(unlink((scratch_ / "clash/x/a:b").c_str()), 0);
  EXPECT_EQ(watch({scratch_ / "clash/*/*"}).standardError, "");
  copyFile(kGoodCertificate, scratch_ / "clash/x/a:b");
  EXPECT_EQ(watch({scratch_ / "clash/*/*"}).standardError, two);
  EXPECT_EQ(watch({scratch_ / "clash/*/*"}).standardError, "");

  // As the version before kept the states: labels only.
  writeFile(scratch_ / "run/states", "");
  EXPECT_EQ(watch({scratch_ / "clash/*/*"}).standardError, two);
  EXPECT_EQ(watch({scratch_ / "clash/*/*"}).standardError, "");
}

// Files whose base names are distinct are labelled by them, so the launcher
// and the probe publish the same bytes for the same files: same quoting, same
// lines, same order.
TEST_F(WatchJournalTest, TheTextfileIsTheProbesForTheSameFiles) {
  const std::string testdata = TESTDATA_DIR;
  ASSERT_EQ(mkdir((scratch_ / "files").c_str(), 0755), 0);
  const std::vector<std::string> names = {"a b.pem",      "caf\xe9.pem",  "expired.pem", "line\nfeed.pem",
                                          "quote\"\\.pem", "tab\t.pem",    "z-key.pem",   "\xe4\xb8\xad.pem"};
  std::vector<std::string> paths;
  for (const std::string& name : names) {
    const std::string source = name == "expired.pem" ? testdata + "/expired.pem"
                               : name == "z-key.pem" ? testdata + "/private-key.pem"
                                                     : kGoodCertificate;
    copyFile(source, scratch_ / ("files/" + name));
    paths.push_back(scratch_ / ("files/" + name));
  }
  ASSERT_EQ(mkdir((scratch_ / "files/dir.pem").c_str(), 0755), 0);
  paths.insert(paths.begin() + 2, scratch_ / "files/dir.pem");
  paths.push_back(scratch_ / "files/zz-missing.pem");

  watch({scratch_ / "files/*", scratch_ / "files/zz-missing.pem"});
  std::vector<std::string> argv = {"certificate_metrics", "-output", scratch_ / "probe.prom", "--"};
  argv.insert(argv.end(), paths.begin(), paths.end());
  const ProcessResult probe = runProcess(PROBE_PATH, argv, scratch_.path());
  ASSERT_EQ(probe.status, 0);
  // The probe's lines of a file are interleaved, the launcher's grouped by
  // family; each family's lines are the same.
  const std::string published = readFile(scratch_ / "c.prom");
  const std::string probeText = readFile(scratch_ / "probe.prom");
  for (const std::string family : {"vostrel_certificate_readable{", "vostrel_certificate_not_after_seconds{"}) {
    SCOPED_TRACE(family);
    EXPECT_EQ(linesOf(published, family), linesOf(probeText, family));
    EXPECT_NE(linesOf(published, family), "");
  }
  EXPECT_NE(published.find("{file=\"tab\\\\t.pem\"} 1\n"), std::string::npos) << published;
}

// Said when it first appears, not again while it stays, and again once it
// comes back.
TEST_F(WatchJournalTest, ALineWhenAnotherTextfileOfOursComesBesideIt) {
  copyFile(kGoodCertificate, scratch_ / "a.pem");
  // The probe run by hand into the same folder.
  const auto runProbe = [&] {
    return runProcess(PROBE_PATH, {"certificate_metrics", "-output", scratch_ / "hand.prom", scratch_ / "a.pem"},
                      scratch_.path())
        .status;
  };
  ASSERT_EQ(runProbe(), 0);
  const std::string line = kWatchPrefix + quoteLabelValue("hand.prom") + " beside " +
                           quoteLabelValue(scratch_ / "c.prom") + " is another textfile of certificate_metrics";
  EXPECT_EQ(watch({scratch_ / "a.pem"}).standardError.rfind(line, 0), 0u);
  EXPECT_EQ(watch({scratch_ / "a.pem"}).standardError, "");
  ASSERT_EQ(unlink((scratch_ / "hand.prom").c_str()), 0);
  EXPECT_EQ(watch({scratch_ / "a.pem"}).standardError, "");
  ASSERT_EQ(runProbe(), 0);
  EXPECT_EQ(watch({scratch_ / "a.pem"}).standardError.rfind(line, 0), 0u);
}

}  // namespace

// A name that had to be cut or escaped is said once, when its series is
// first seen readable or reads again, without the name's bytes; the
// textfile stays valid and bounded all the while.
TEST_F(WatchJournalTest, HostileNamesOneLineWhenFirstReadable) {
  std::string huge(65536, 'x');
  huge[10] = '"';
  huge[20] = '\\';
  const std::string hugePem = openSslCertificatePemWithRawName(kGoodNotAfter, huge);
  const std::string controlPem = openSslCertificatePemWithRawName(kGoodNotAfter, "a\"b\\c\nd\x01");
  const std::string hugePath = scratch_ / "huge.pem";
  const std::string controlPath = scratch_ / "control.pem";
  writeFile(hugePath, hugePem);
  writeFile(controlPath, controlPem);
  copyFile(kGoodCertificate, scratch_ / "plain.pem");
  const std::vector<std::string> patterns = {scratch_ / "*.pem"};
  const std::string cut = " is longer than 256 bytes and was cut";
  const std::string escaped = " holds bytes that are not text, published escaped";
  const std::string controlLine =
      quoteLabelValue(controlPath) + ": its subject" + escaped + "; its issuer" + escaped + "\n";
  const std::string hugeLine = quoteLabelValue(hugePath) + ": its subject" + cut + "; its issuer" + cut + "\n";

  EXPECT_EQ(watch(patterns).standardError, controlLine + hugeLine);
  const std::string published = withoutWatchTimestamp(readFile(scratch_ / "c.prom"));
  EXPECT_EQ(published, watchLines({{"control.pem", controlPem}, {"huge.pem", hugePem}, {"plain.pem", good_}}));
  for (size_t at = 0, end; at < published.size(); at = end + 1) {
    end = published.find('\n', at);
    EXPECT_LT(end - at, 1024u) << published.substr(at, 200);
  }
  EXPECT_EQ(watch(patterns).standardError, "");

  writeFile(controlPath, "not a certificate\n");
  const std::string unreadable = companionLine(controlPath);
  EXPECT_EQ(watch(patterns).standardError, unreadable);
  writeFile(controlPath, controlPem);
  const std::string readable = companionLine(controlPath);
  EXPECT_EQ(watch(patterns).standardError, readable + controlLine);
  EXPECT_EQ(watch(patterns).standardError, "");
}
