/*
 * Checks path and series labelling against tables of expected labels and messages. The path cases
 * come from labelCases, which two tests share: one compares labels and messages for paths in byte
 * order, the other shuffles the paths and compares labels alone. labelsOf gathers results by path,
 * so that input order drops out of the comparison, while the series cases compare in series order
 * because one file can give several series. A Labelling reads its paths and series when a label is
 * asked for, so these stay in named variables until the last label is read.
 */
#include "watch/labels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace watch {

namespace {

// The keys of labels are the input as well as part of the expected result. A map sorts its keys,
// so a test that walks it hands over the paths in byte order, and that settles the order of the
// messages about shortened labels.
struct LabelCase {
  std::string name;
  uint32_t minElements;
  std::map<std::string, std::string> labels;  // path -> label
  // Shortened labels come first, by path index, then one line for each shared label, by the index
  // of its first sharer in path order.
  std::vector<std::string> messages;
};

// Keeps the order, so that index i of the list is paths[i]; labelsOf and the file numbers of the
// series cases rely on it.
StringList listOf(const std::vector<std::string>& paths) {
  StringList list;
  for (const std::string& path : paths) list.push(path);
  return list;
}

std::map<std::string, std::string> labelsOf(const std::vector<std::string>& paths, uint32_t minElements,
                                            std::vector<std::string>* messages = nullptr) {
  // Must be a named list that lives to the end of the function: the Labelling holds a pointer to
  // it and label(i) reads the path through it.
  const StringList list = listOf(paths);
  const Labelling labelling = labelPaths(list, minElements);
  EXPECT_EQ(labelling.size(), paths.size());
  // Keyed by path, so the paths must be distinct: a repeated one would overwrite its earlier
  // entry.
  std::map<std::string, std::string> labels;
  for (size_t i = 0; i < paths.size(); ++i) labels[paths[i]] = labelling.label(i);
  if (messages != nullptr) *messages = labelling.messages();
  return labels;
}

// Prefixes the paths only, not the labels. The two strings are simply joined, so the directory has
// to end in '/'.
std::map<std::string, std::string> under(const std::string& directory,
                                         const std::map<std::string, std::string>& labels) {
  std::map<std::string, std::string> full;
  for (const auto& [path, label] : labels) full[directory + path] = label;
  return full;
}

// Two of these with separators and a short name fit in 255 bytes; three make 302 with their
// separators and do not.
const std::string kLong(100, 'd');
// One name of 200 bytes fits under the limit but two do not, so a label holding both has to lose
// the first.
const std::string kTwoHundredA(200, 'a');
const std::string kTwoHundredB(200, 'b');

// The paths of each case also go into the combined case of the shuffling test, so a new case here
// is labelled there among the paths of the others.
std::vector<LabelCase> labelCases() {
  std::vector<LabelCase> cases;
  // Only ca.crt occurs in both folders, so only those two labels take a second element; the files
  // in etcd with names of their own stay at one.
  cases.push_back({"kubeadm", 1,
                   under("/etc/kubernetes/pki/", {{"ca.crt", "pki:ca.crt"},
                                                  {"apiserver.crt", "apiserver.crt"},
                                                  {"apiserver-kubelet-client.crt", "apiserver-kubelet-client.crt"},
                                                  {"front-proxy-ca.crt", "front-proxy-ca.crt"},
                                                  {"front-proxy-client.crt", "front-proxy-client.crt"},
                                                  {"apiserver-etcd-client.crt", "apiserver-etcd-client.crt"},
                                                  {"etcd/ca.crt", "etcd:ca.crt"},
                                                  {"etcd/server.crt", "server.crt"},
                                                  {"etcd/peer.crt", "peer.crt"},
                                                  {"etcd/healthcheck-client.crt", "healthcheck-client.crt"}}),
                   {}});
  // These lie outside the directory given to under, so they are added to the case just pushed,
  // before another one becomes the last.
  cases.back().labels["/var/lib/kubelet/pki/kubelet.crt"] = "kubelet.crt";
  cases.back().labels["/var/lib/kubelet/pki/kubelet-client-current.pem"] = "kubelet-client-current.pem";
  // The DaemonSet's config: the same label for a file on every node.
  cases.push_back({"kubeadm with min_elements 2", 2,
                   {{"/host/etc/kubernetes/pki/ca.crt", "pki:ca.crt"},
                    {"/host/etc/kubernetes/pki/apiserver.crt", "pki:apiserver.crt"},
                    {"/host/etc/kubernetes/pki/etcd/ca.crt", "etcd:ca.crt"},
                    {"/host/etc/kubernetes/pki/etcd/server.crt", "etcd:server.crt"},
                    {"/host/var/lib/kubelet/pki/kubelet.crt", "pki:kubelet.crt"}},
                   {}});
  // The ':' inside b:c.crt makes the labelling look for equal labels. It finds none, so the name
  // is published unchanged and without a number.
  cases.push_back({"one folder", 1, under("/etc/pki/", {{"ca.crt", "ca.crt"}, {"b:c.crt", "b:c.crt"}}), {}});
  // A minimum above 1 bypasses the shortcut for files of one folder, so each label's start is
  // worked out from its own path.
  cases.push_back({"one folder with min_elements 2", 2,
                   under("/etc/pki/", {{"ca.crt", "pki:ca.crt"}, {"b.crt", "pki:b.crt"}}), {}});
  // Tails are compared by whole elements: mail.example.com is not taken to end in example.com, and
  // chain.pem needs no folder although fullchain.pem ends in the same bytes.
  cases.push_back({"certbot", 1,
                   under("/etc/letsencrypt/live/", {{"example.com/cert.pem", "example.com:cert.pem"},
                                                    {"example.com/fullchain.pem", "example.com:fullchain.pem"},
                                                    {"mail.example.com/cert.pem", "mail.example.com:cert.pem"},
                                                    {"example.org/cert.pem", "example.org:cert.pem"},
                                                    {"example.org/fullchain.pem", "example.org:fullchain.pem"},
                                                    {"example.org/chain.pem", "chain.pem"}}),
                   {}});
  cases.push_back({"certbot alone, min_elements 2", 2,
                   {{"/etc/letsencrypt/live/example.com/cert.pem", "example.com:cert.pem"}}, {}});
  cases.push_back({"certbot alone, -m 3", 3,
                   {{"/etc/letsencrypt/live/example.com/cert.pem", "live:example.com:cert.pem"}}, {}});
  // example.com.cer lies in two folders and needs its folder's name, while fullchain.cer and
  // example.org.cer occur once and stand alone.
  cases.push_back({"acme.sh", 1,
                   under("/root/.acme.sh/", {{"example.com/example.com.cer", "example.com:example.com.cer"},
                                             {"example.com/ca.cer", "example.com:ca.cer"},
                                             {"example.com/fullchain.cer", "fullchain.cer"},
                                             {"example.com_ecc/example.com.cer", "example.com_ecc:example.com.cer"},
                                             {"example.com_ecc/ca.cer", "example.com_ecc:ca.cer"},
                                             {"example.org/example.org.cer", "example.org.cer"}}),
                   {}});
  // The two example.com paths share their last two elements, so it takes a third, the directory
  // above, to tell them apart.
  cases.push_back(
      {"Caddy", 1,
       under("/var/lib/caddy/.local/share/caddy/certificates/",
             {{"acme-v02.api.letsencrypt.org-directory/example.com/example.com.crt",
               "acme-v02.api.letsencrypt.org-directory:example.com:example.com.crt"},
              {"acme.zerossl.com-v2-dv90/example.com/example.com.crt", "acme.zerossl.com-v2-dv90:example.com:example.com.crt"},
              {"acme-v02.api.letsencrypt.org-directory/example.org/example.org.crt", "example.org.crt"}}),
       {}});
  // A path that is the tail of another keeps all of it; min_elements past
  // the depth is the whole path.
  cases.push_back({"tail of another", 1, {{"/a/b", "a:b"}, {"/x/a/b", "x:a:b"}}, {}});
  // The search for a '/' stops at the one at offset 0, so asking for five elements of "/b/c"
  // starts the label at offset 1 and gives b:c.
  cases.push_back({"min_elements past the depth", 5, {{"/a", "a"}, {"/b/c", "b:c"}}, {}});
  // Labels that would read as no name or as the parent directory.
  cases.push_back({"root and parent", 1, {{"/", ":"}, {"/w/safe/..", ":.."}, {"/w/x", "x"}}, {}});
  // The shared ".." brings in the folder, and a:.. no longer reads as the parent directory, so no
  // ':' is put in front.
  cases.push_back({"two parents", 1, {{"/w/a/..", "a:.."}, {"/w/b/..", "b:.."}}, {}});
  // z/b forces a/b to two elements, which gives a:b, the same text as the single element a:b under
  // x. Numbers follow the byte order of the paths, so /r/clash/a/b gets #1.
  cases.push_back(
      {"a separator in a name", 1,
       {{"/r/clash/a/b", "a:b#1"}, {"/r/clash/x/a:b", "a:b#2"}, {"/r/clash/z/b", "z:b"}},
       {R"(the label "a:b" fits more than one file: "/r/clash/a/b" as "a:b#1", "/r/clash/x/a:b" as "a:b#2")"}});
  // A numbered label never meets another label: the next free number.
  cases.push_back({"a numbered label taken", 1,
                   {{"/r/a/b", "a:b#2"}, {"/r/x/a:b", "a:b#3"}, {"/r/z/b", "z:b"}, {"/q/a:b#1", "a:b#1"}},
                   {R"(the label "a:b" fits more than one file: "/r/a/b" as "a:b#2", "/r/x/a:b" as "a:b#3")"}});
  {
    // Four elements make 308 bytes, 53 too many. The first separator from offset 52 on is at 100,
    // so the label starts at 101 and keeps 207 bytes: the cut goes past what the limit needs in
    // order to land on a whole element.
    const std::string deep = kLong + "/" + kLong + "/" + kLong;
    const std::string path = "/long/" + deep + "/x.pem";
    const std::string fitted = kLong + ":" + kLong + ":x.pem";
    cases.push_back({"over 255 bytes: whole elements dropped", 4,
                     {{path, fitted}},
                     {"the label of \"" + path + "\" is longer than 255 bytes; published as \"" + fitted + "\""}});
  }
  {
    // With no separator to cut at, exactly the 45 bytes over the limit go.
    const std::string name(300, 'e');
    cases.push_back({"over 255 bytes: leading bytes dropped", 1,
                     {{"/p/" + name, std::string(255, 'e')}},
                     {"the label of \"/p/" + name + "\" is longer than 255 bytes; published as \"" +
                      std::string(255, 'e') + "\""}});
  }
  {
    // Equal only once shortened: numbered like any other shared label.
    const std::string tail = kTwoHundredA + "/" + kTwoHundredB + "/c";
    // The paths share three elements, so each label takes four: 405 bytes that differ only in the
    // leading p or q. The cut must drop at least 150 bytes and moves on to the separator at 202,
    // which leaves both with the same 202 bytes.
    const std::string fitted = kTwoHundredB + ":c";
    cases.push_back({"equal once shortened", 1,
                     {{"/p/" + tail, fitted + "#1"}, {"/q/" + tail, fitted + "#2"}},
                     {"the label of \"/p/" + tail + "\" is longer than 255 bytes; published as \"" + fitted + "\"",
                      "the label of \"/q/" + tail + "\" is longer than 255 bytes; published as \"" + fitted + "\"",
                      "the label \"" + fitted + "\" fits more than one file: \"/p/" + tail + "\" as \"" + fitted +
                          "#1\", \"/q/" + tail + "\" as \"" + fitted + "#2\""}});
  }
  {
    // A shared label of 255 bytes loses leading bytes to make room for its number.
    const std::string name(255, 'n');
    // "x:" and the name make 257 bytes, and dropping the folder leaves exactly 255. Adding "#1"
    // needs two more bytes, so two leading ones go and the numbered label is 255 bytes again.
    const std::string fitted = name.substr(2);
    cases.push_back({"numbered at the limit", 1,
                     {{"/x/" + name, fitted + "#1"}, {"/y/" + name, fitted + "#2"}},
                     {"the label of \"/x/" + name + "\" is longer than 255 bytes; published as \"" + name + "\"",
                      "the label of \"/y/" + name + "\" is longer than 255 bytes; published as \"" + name + "\"",
                      "the label \"" + name + "\" fits more than one file: \"/x/" + name + "\" as \"" + fitted +
                          "#1\", \"/y/" + name + "\" as \"" + fitted + "#2\""}});
  }
  return cases;
}

// The only test of path labels that compares messages with text, which it can do because the map
// gives the paths in a fixed order.
TEST(LabelPaths, Layouts) {
  for (const LabelCase& c : labelCases()) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> paths;
    for (const auto& [path, label] : c.labels) paths.push_back(path);
    std::vector<std::string> messages;
    EXPECT_EQ(labelsOf(paths, c.minElements, &messages), c.labels);
    EXPECT_EQ(messages, c.messages);
  }
}

// Whatever the order of the paths: the same labels, all distinct, none
// empty, none longer than a file name, none holding a '/'.
TEST(LabelPaths, SameDistinctLabelsInAnyOrder) {
  // The fixed seed lets a failing order come up again on the next run with the same standard
  // library.
  std::mt19937 random(12345);
  std::vector<LabelCase> cases = labelCases();
  std::set<std::string> everything;
  for (const LabelCase& c : cases) {
    for (const auto& [path, label] : c.labels) everything.insert(path);
  }
  // The expected labels come from labelsOf itself, run on the sorted paths, so this case checks
  // that order does not matter and that the rules below hold, not particular labels. The set also
  // removes paths that several layouts share, as the labelling needs distinct ones.
  cases.push_back({"every layout at once", 1, labelsOf({everything.begin(), everything.end()}, 1), {}});
  for (const LabelCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> paths;
    for (const auto& [path, label] : c.labels) paths.push_back(path);
    for (int round = 0; round < 5; ++round) {
      std::shuffle(paths.begin(), paths.end(), random);
      const std::map<std::string, std::string> labels = labelsOf(paths, c.minElements);
      EXPECT_EQ(labels, c.labels);
      std::set<std::string> distinct;
      for (const auto& [path, label] : labels) {
        // insert reports false when the label is already there, which means two paths were given
        // the same one.
        EXPECT_TRUE(distinct.insert(label).second) << label;
        EXPECT_FALSE(label.empty());
        EXPECT_LE(label.size(), kMaxLabelBytes);
        EXPECT_EQ(label.find('/'), std::string::npos);
      }
    }
  }
}

// Series take their file's label and their suffix, and are told apart from
// every other label of the run, whole files' labels included.
struct Series {
  // An index into the paths of the same case.
  uint32_t file;
  // Brings its own leading ':', as nothing is put between a file's label and the suffix.
  std::string suffix;
  std::string detail;
};

TEST(LabelSeries, Rows) {
  // With the 15-byte suffix this makes 265 bytes. The file's part gives way first: it is cut to
  // 240 bytes and the suffix stays whole, for 255 in all.
  const std::string longName(250, 'k');
  const std::string fittedLong = std::string(240, 'k') + ":users:" + std::string(8, 'u');
  const std::string shortSuffix = ":users:" + std::string(8, 'u');
  // 307 bytes, of which SeriesNames keeps the last 256. The file's part shrinks to one byte, and
  // the joined 257 bytes then lose two more, which leaves 255 times 'n' and nothing of the file.
  const std::string longSuffix = ":users:" + std::string(300, 'n');
  // A name of 1 MiB: its label from its last bytes, its detail in messages
  // as long as a line can show.
  const std::string hugeName = std::string(size_t{1} << 20, 'm') + std::string(255, 'z');
  // Longer than the detail that SeriesNames keeps, so the expected message holds only its first
  // kMaxLogLineBytes bytes, without the closing quote.
  const std::string hugeDetail = "user \"" + hugeName + "\"";
  // Labels are listed by series index, which need not follow the numbering: where /y/b/1 and
  // certificate 1 of /x/b both give b:1, the series at index 0 gets #2 because /x/b sorts first.
  // Two series of one file have equal paths and are numbered by index.
  const struct {
    std::string name;
    std::vector<std::string> paths;
    std::vector<Series> series;
    std::vector<std::string> labels;
    std::vector<std::string> messages;
  } cases[] = {
      {"kubeadm",
       {"/etc/kubernetes/admin.conf", "/etc/kubernetes/kubelet.conf", "/etc/kubernetes/pki/ca.crt"},
       {{0, ":clusters:kubernetes", "cluster \"kubernetes\""},
        {0, ":users:kubernetes-admin", "user \"kubernetes-admin\""},
        {1, ":users:default-auth", "user \"default-auth\""},
        {2, "", ""}},
       {"admin.conf:clusters:kubernetes", "admin.conf:users:kubernetes-admin", "kubelet.conf:users:default-auth",
        "ca.crt"},
       {}},
      {"a bundle, and one that gives no series",
       {"/etc/ssl/fullchain.pem", "/etc/ssl/empty.pem"},
       {{0, ":1", "certificate 1"}, {0, ":2", "certificate 2"}, {1, "", ""}},
       {"fullchain.pem:1", "fullchain.pem:2", "empty.pem"},
       {}},
      {"a series meets another file's label",
       {"/y/b/1", "/x/b", "/z/1"},
       {{0, "", ""}, {1, ":1", "certificate 1"}, {1, ":2", "certificate 2"}, {2, "", ""}},
       {"b:1#2", "b:1#1", "b:2", "z:1"},
       {R"(the label "b:1" fits more than one series: "/x/b" (certificate 1) as "b:1#1", "/y/b/1" as "b:1#2")"}},
      {"two users of one name",
       {"/k/admin.conf"},
       {{0, ":users:a", "user \"a\""}, {0, ":clusters:a", "cluster \"a\""}, {0, ":users:a", "user \"a\""}},
       {"admin.conf:users:a#1", "admin.conf:clusters:a", "admin.conf:users:a#2"},
       {R"(the label "admin.conf:users:a" fits more than one series: "/k/admin.conf" (user "a") as )"
        R"("admin.conf:users:a#1", "/k/admin.conf" (user "a") as "admin.conf:users:a#2")"}},
      {"a series label over 255 bytes",
       {"/p/" + longName},
       {{0, shortSuffix, "user \"uuuuuuuu\""}},
       {fittedLong},
       {"the label of \"/p/" + longName + "\" (user \"uuuuuuuu\") is longer than 255 bytes; published as \"" +
        fittedLong + "\""}},
      {"a series name over 255 bytes on its own",
       {"/p/c.conf"},
       {{0, longSuffix, "user #1"}},
       {std::string(255, 'n')},
       {"the label of \"/p/c.conf\" (user #1) is longer than 255 bytes; published as \"" + std::string(255, 'n') +
        "\""}},
      {"a name of 1 MiB",
       {"/p/c.conf"},
       {{0, ":users:" + hugeName, hugeDetail}},
       {std::string(255, 'z')},
       {"the label of \"/p/c.conf\" (" + hugeDetail.substr(0, kMaxLogLineBytes) +
        ") is longer than 255 bytes; published as \"" + std::string(255, 'z') + "\""}},
      {"a name of 1 MiB ending in short elements",
       {"/p/c.conf"},
       {{0, ":users:" + hugeName + ":x:y", "user #1"}},
       {"x:y"},
       {"the label of \"/p/c.conf\" (user #1) is longer than 255 bytes; published as \"x:y\""}},
      {"the parent directory's guard stays in front", {"/w/safe/.."}, {{0, ":1", "certificate 1"}}, {":..:1"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const StringList paths = listOf(c.paths);
    // Like paths, this is read through a pointer each time a label is derived, so it must outlive
    // labelling and be filled before labelSeries counts its series.
    SeriesNames series;
    for (const Series& s : c.series) series.add(s.file, s.suffix, s.detail);
    const Labelling labelling = labelSeries(paths, 1, series);
    std::vector<std::string> labels;
    for (size_t i = 0; i < labelling.size(); ++i) labels.push_back(labelling.label(i));
    EXPECT_EQ(labels, c.labels);
    EXPECT_EQ(labelling.messages(), c.messages);
  }
}

TEST(LabelPaths, NoPaths) {
  const StringList none;
  const Labelling labelling = labelPaths(none, 1);
  EXPECT_EQ(labelling.size(), 0u);
  EXPECT_TRUE(labelling.messages().empty());
}

}  // namespace

}  // namespace watch
