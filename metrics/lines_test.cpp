#include "metrics/lines.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace metrics {

namespace {

constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
// Together with kMin this bounds the decimal text: kMin is the longest value, 20 characters with
// its sign. It also has no positive counterpart in int64_t, so a conversion that negated first
// would overflow.
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

TEST(Lines, NumbersAreExactDecimal) {
  struct Case {
    int64_t value;
    std::string_view text;
  };
  const Case cases[] = {
      {0, "0"},
      {1, "1"},
      {-1, "-1"},
      {10, "10"},
      {-86400, "-86400"},
      {1000000, "1000000"},
      {1767225600, "1767225600"},
      {kMax, "9223372036854775807"},
      {kMin, "-9223372036854775808"},
      {kMin + 1, "-9223372036854775807"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string timestamp;
    appendTimestampLine(timestamp, c.value);
    EXPECT_EQ(timestamp, "vostrel_certificate_probe_timestamp_seconds " + std::string(c.text) + "\n");
    std::string file;
    // The same value also goes through the expiry line, where it follows a label.
    appendFileLines(file, "a.pem", 1, c.value);
    EXPECT_EQ(file,
              "vostrel_certificate_readable{file=\"a.pem\"} 1\n"
              "vostrel_certificate_not_after_seconds{file=\"a.pem\"} " + std::string(c.text) + "\n");
  }
}

// Where a number gains a digit, and where it leaves 32 bits, on both sides
// and both signs: the places a count of digits or a narrower arithmetic
// would go wrong.
TEST(Lines, NumbersAtEachPowerOfTen) {
  std::vector<int64_t> values = {int64_t{UINT32_MAX}, int64_t{UINT32_MAX} + 1, 99, 100, 101};
  for (int64_t power = 10; power <= kMax / 10; power *= 10) {
    values.insert(values.end(), {power - 1, power, power + 1});
  }
  for (const int64_t magnitude : std::vector<int64_t>(values)) values.push_back(-magnitude);
  const SeriesRow& notAfter = kSeriesRows[2];
  for (const int64_t value : values) {
    SCOPED_TRACE(value);
    std::string timestamp;
    appendTimestampLine(timestamp, value);
    EXPECT_EQ(timestamp, "vostrel_certificate_probe_timestamp_seconds " + std::to_string(value) + "\n");
    SeriesFacts facts;
    facts.notAfter = value;
    std::string line = "before\n";
    appendSeriesLine(line, notAfter, "a", facts);
    EXPECT_EQ(line, "before\nvostrel_certificate_not_after_seconds{file=\"a\"} " + std::to_string(value) + "\n");
  }
}

// Ten-digit numbers, the dates of this era, across all of their range below
// 2^32 by a stride that meets every digit in every place.
TEST(Lines, TenDigitNumbersAcrossTheirRange) {
  for (int64_t value = 1000000000; value <= int64_t{UINT32_MAX}; value += 9973) {
    std::string timestamp;
    appendTimestampLine(timestamp, value);
    ASSERT_EQ(timestamp, "vostrel_certificate_probe_timestamp_seconds " + std::to_string(value) + "\n");
  }
}

// Files that share a base name are not merged: server.crt comes from two directories and
// missing.pem is given twice, and each call still adds its own pair of lines.
TEST(Lines, WholeResultOfSeveralFiles) {
  std::string result;
  appendTimestampLine(result, 1767225600);
  appendFileLines(result, "/etc/ssl/certs/server.crt", 1, 1798761599);
  appendFileLines(result, "missing.pem", 0, 0);
  appendFileLines(result, "old/1950.pem", 1, -631152000);
  appendFileLines(result, "/srv/other/server.crt", 1, 1798761600);
  // An empty path is labelled "." and one of slashes alone "/", so neither leaves the label empty.
  appendFileLines(result, "", 0, 0);
  appendFileLines(result, "///", 0, 0);
  appendFileLines(result, "certs/", 0, 0);
  // There is no "/" here, so the whole path becomes the label, with one backslash put before each
  // backslash and quote.
  appendFileLines(result, "C:\\certs\\a \"b\".pem", 0, 0);
  // The byte E9 before a newline is not well-formed UTF-8, so it is written out as \\xe9 with two
  // backslashes, while the pair C3 A9 is well-formed and stays as it is.
  appendFileLines(result, "x/caf\xE9\n\xC3\xA9.pem", 0, 0);
  appendFileLines(result, "missing.pem", 0, 0);
  EXPECT_EQ(result,
            "vostrel_certificate_probe_timestamp_seconds 1767225600\n"
            "vostrel_certificate_readable{file=\"server.crt\"} 1\n"
            "vostrel_certificate_not_after_seconds{file=\"server.crt\"} 1798761599\n"
            "vostrel_certificate_readable{file=\"missing.pem\"} 0\n"
            "vostrel_certificate_not_after_seconds{file=\"missing.pem\"} 0\n"
            "vostrel_certificate_readable{file=\"1950.pem\"} 1\n"
            "vostrel_certificate_not_after_seconds{file=\"1950.pem\"} -631152000\n"
            "vostrel_certificate_readable{file=\"server.crt\"} 1\n"
            "vostrel_certificate_not_after_seconds{file=\"server.crt\"} 1798761600\n"
            "vostrel_certificate_readable{file=\".\"} 0\n"
            "vostrel_certificate_not_after_seconds{file=\".\"} 0\n"
            "vostrel_certificate_readable{file=\"/\"} 0\n"
            "vostrel_certificate_not_after_seconds{file=\"/\"} 0\n"
            "vostrel_certificate_readable{file=\"certs\"} 0\n"
            "vostrel_certificate_not_after_seconds{file=\"certs\"} 0\n"
            "vostrel_certificate_readable{file=\"C:\\\\certs\\\\a \\\"b\\\".pem\"} 0\n"
            "vostrel_certificate_not_after_seconds{file=\"C:\\\\certs\\\\a \\\"b\\\".pem\"} 0\n"
            "vostrel_certificate_readable{file=\"caf\\\\xe9\\n\xC3\xA9.pem\"} 0\n"
            "vostrel_certificate_not_after_seconds{file=\"caf\\\\xe9\\n\xC3\xA9.pem\"} 0\n"
            "vostrel_certificate_readable{file=\"missing.pem\"} 0\n"
            "vostrel_certificate_not_after_seconds{file=\"missing.pem\"} 0\n");
}

// A given label is used whole, quoted as a base name is: slashes and colons
// stay, and an empty label stays empty.
TEST(Lines, LabelledLinesTakeTheLabelAsItIs) {
  struct Case {
    std::string_view label;
    std::string_view quoted;
  };
  // In the raw strings a backslash stands for itself: the quote takes one backslash, the tab
  // becomes \\t with two.
  const Case cases[] = {
      {"pki:ca.crt", R"("pki:ca.crt")"},
      {"a/b.pem", R"("a/b.pem")"},
      {"", R"("")"},
      {"x\"y\tz", R"("x\"y\\tz")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.quoted);
    // Text already in the buffer must stay, and it makes the label start at a nonzero offset, so
    // copying from the wrong place would show.
    std::string result = "before\n";
    appendLabelledLines(result, c.label, 0, 0);
    EXPECT_EQ(result, "before\n"
                      "vostrel_certificate_readable{file=" + std::string(c.quoted) + "} 0\n" +
                      "vostrel_certificate_not_after_seconds{file=" + std::string(c.quoted) + "} 0\n");
  }
}

// The expiry line copies the label already written into the same buffer, also
// when that buffer grows meanwhile.
TEST(Lines, LabelOfEveryLengthAppearsTwice) {
  // Varying the length moves the point where the buffer runs full, so that growth can fall in
  // different appends, the copy of the label among them.
  for (size_t length = 1; length < 600; ++length) {
    SCOPED_TRACE(length);
    std::string name(length, 'n');
    // A new string for each length keeps capacity gained earlier from hiding a growth.
    std::string result;
    appendFileLines(result, name, 1, 7);
    EXPECT_EQ(result, "vostrel_certificate_readable{file=\"" + name + "\"} 1\n" +
                          "vostrel_certificate_not_after_seconds{file=\"" + name + "\"} 7\n");
  }
}

// The launcher's lines: each row's value from its fact, the info labels only
// on the row that takes them, their parts in order, and only readable series
// have an info sample.
TEST(Lines, SeriesLinesTakeTheirRowsFacts) {
  const SeriesFacts readable{
      1, 1619870400, -631152000, {{R"(,subject="CN=a")", R"(,issuer="CN=b",serial=")", R"(01")"}}};
  const SeriesFacts unreadable{0, 0, 0, {}};
  SeriesFacts crl;
  crl.readable = 1;
  crl.crl = true;
  crl.thisUpdate = 1798695263;
  crl.nextUpdate = 1814247263;
  crl.hasNextUpdate = true;
  SeriesFacts crlWithoutNextUpdate = crl;
  crlWithoutNextUpdate.hasNextUpdate = false;
  SeriesFacts unreadableCrl;
  unreadableCrl.crl = true;
  // Each row's line for the series of its kind, and which series have one:
  // readable, unreadable, CRL, CRL without nextUpdate, unreadable CRL.
  const struct {
    std::string_view line;
    bool samples[5];
  } expected[] = {
      {R"(vostrel_certificate_readable{file="x:a.pem"} 1)", {true, true, false, false, false}},
      {R"(vostrel_certificate_not_before_seconds{file="x:a.pem"} 1619870400)", {true, true, false, false, false}},
      {R"(vostrel_certificate_not_after_seconds{file="x:a.pem"} -631152000)", {true, true, false, false, false}},
      {R"(vostrel_certificate_info{file="x:a.pem",subject="CN=a",issuer="CN=b",serial="01"} 1)",
       {true, false, false, false, false}},
      {R"(vostrel_crl_readable{file="x:a.pem"} 1)", {false, false, true, true, true}},
      {R"(vostrel_crl_this_update_seconds{file="x:a.pem"} 1798695263)", {false, false, true, true, true}},
      {R"(vostrel_crl_next_update_seconds{file="x:a.pem"} 1814247263)", {false, false, true, false, true}},
  };
  ASSERT_EQ(std::size(kSeriesRows), std::size(expected));
  for (size_t i = 0; i < std::size(kSeriesRows); ++i) {
    SCOPED_TRACE(i);
    std::string line;
    appendSeriesLine(line, kSeriesRows[i], "x:a.pem", kSeriesRows[i].crl ? crl : readable);
    EXPECT_EQ(line, std::string(expected[i].line) + "\n");
    const SeriesFacts* kinds[] = {&readable, &unreadable, &crl, &crlWithoutNextUpdate, &unreadableCrl};
    for (size_t k = 0; k < std::size(kinds); ++k) EXPECT_EQ(hasSample(kSeriesRows[i], *kinds[k]), expected[i].samples[k]) << k;
  }
  std::string header;
  appendFamilyHeader(header, kSeriesRows[1].family);
  EXPECT_EQ(header, "# HELP vostrel_certificate_not_before_seconds " + std::string(kSeriesRows[1].family.help) +
                        "\n# TYPE vostrel_certificate_not_before_seconds gauge\n");
}

// A launcher's line copies its label whole at every length, by the short
// copies and past them, after text already in the buffer.
TEST(Lines, SeriesLineLabelsOfEveryLength) {
  SeriesFacts facts;
  facts.readable = 1;
  for (size_t length = 0; length <= 70; ++length) {
    SCOPED_TRACE(length);
    std::string label;
    for (size_t i = 0; i < length; ++i) label.push_back(static_cast<char>('A' + i % 26));
    std::string line = "x";
    appendSeriesLine(line, kSeriesRows[0], label, facts);
    EXPECT_EQ(line, "xvostrel_certificate_readable{file=\"" + label + "\"} 1\n");
  }
}

}  // namespace

}  // namespace metrics
