#include "watch/series_list.h"

#include "metrics/lines.h"

#include <gtest/gtest.h>

#include <string>

namespace watch {

namespace {

// An inspection whose names and serial point into `bytes`, as a real one
// points into the buffers it read.
inspection::Inspection readableOver(const std::string& bytes, int64_t notBefore, int64_t notAfter) {
  inspection::Inspection read;
  read.readable = 1;
  read.certificate.notBefore = notBefore;
  read.certificate.notAfter = notAfter;
  const der::Input all(std::string_view{bytes});
  read.certificate.subject = all.first(4);
  read.certificate.issuer = all.skipFirst(4).first(4);
  read.certificate.serial = all.skipFirst(8);
  return read;
}

std::string textOf(const metrics::InfoLabels& labels) {
  std::string text;
  for (const std::string_view part : labels.parts) text += part;
  return text;
}

std::string infoOf(const inspection::Inspection& read) {
  std::string labels;
  std::string scratch;
  appendInfoLabels(labels, scratch, read.certificate);
  return labels;
}

// The facts outlive the bytes they were read from; equal identities share
// their text and unequal ones do not; a series that reads 0 has no info and
// reads 0 throughout; both ways of adding agree.
TEST(SeriesList, KeepsEachSeriesFactsPastItsBytes) {
  std::string bytes = "subjissu\x01\x02";
  const inspection::Inspection first = readableOver(bytes, 100, 200);
  const std::string firstInfo = infoOf(first);
  SeriesList series;
  series.add(0, "", "", first, "");
  inspection::Inspection unread = readableOver(bytes, 5, 6);
  unread.readable = 0;
  series.add(1, ":1", "certificate 1", unread, "why");
  bytes = "SUBJISSU\x03\x04";  // the next file's bytes over the same buffer
  const inspection::Inspection second = readableOver(bytes, 300, 400);
  const std::string secondInfo = infoOf(second);
  ASSERT_NE(firstInfo, secondInfo);
  series.add(2, "", "", second, "");
  series.add(3, "", "", keepInspection(second), "");
  series.add(4, "", "", keepInspection(unread), "why");
  series.add(5, "", "", {}, "none");

  struct Expected {
    int64_t readable, notBefore, notAfter;
    std::string info;
  };
  const Expected expected[] = {{1, 100, 200, firstInfo}, {0, 0, 0, ""},           {1, 300, 400, secondInfo},
                               {1, 300, 400, secondInfo}, {0, 0, 0, ""}, {0, 0, 0, ""}};
  ASSERT_EQ(series.size(), std::size(expected));
  for (size_t i = 0; i < series.size(); ++i) {
    SCOPED_TRACE(i);
    const metrics::SeriesFacts facts = series.facts(i);
    EXPECT_EQ(facts.readable, expected[i].readable);
    EXPECT_EQ(facts.notBefore, expected[i].notBefore);
    EXPECT_EQ(facts.notAfter, expected[i].notAfter);
    EXPECT_EQ(textOf(facts.infoLabels), expected[i].info);
  }
  EXPECT_EQ(series.readableCount(), 3u);
  // The same labels added again the same way are kept once.
  series.add(6, "", "", second, "");
  series.add(7, "", "", keepInspection(second), "");
  EXPECT_EQ(series.facts(2).infoLabels.parts[0].data(), series.facts(6).infoLabels.parts[0].data());
  EXPECT_EQ(series.facts(3).infoLabels.parts[0].data(), series.facts(7).infoLabels.parts[0].data());
  EXPECT_EQ(series.reason(1), "why");
  EXPECT_EQ(series.detail(1), "certificate 1");
}

// A CRL's series among certificates' reads its own dates in its own rows, and
// each row counts the samples it will write: a CRL without nextUpdate has no
// next_update sample, an unreadable one all of them at 0.
TEST(SeriesList, CrlSeriesHaveTheirOwnRows) {
  std::string bytes = "subjissu\x01\x02";
  SeriesList series;
  series.add(0, "", "", readableOver(bytes, 100, 200), "");
  crl::CrlReading reading;
  reading.readable = true;
  reading.thisUpdate = 1000;
  reading.hasNextUpdate = true;
  reading.nextUpdate = 2000;
  series.addCrl(1, reading);
  reading.hasNextUpdate = false;
  series.addCrl(2, reading);
  series.addUnreadable(3, true, "the file does not exist");
  series.addUnreadable(4, false, "the file does not exist");

  const struct {
    bool crl;
    int64_t readable, thisUpdate, nextUpdate;
    bool hasNextUpdate;
  } expected[] = {{false, 1, 0, 0, false}, {true, 1, 1000, 2000, true}, {true, 1, 1000, 0, false},
                  {true, 0, 0, 0, false}, {false, 0, 0, 0, false}};
  ASSERT_EQ(series.size(), std::size(expected));
  for (size_t i = 0; i < series.size(); ++i) {
    SCOPED_TRACE(i);
    const metrics::SeriesFacts facts = series.facts(i);
    EXPECT_EQ(series.isCrl(i), expected[i].crl);
    EXPECT_EQ(facts.crl, expected[i].crl);
    EXPECT_EQ(facts.readable, expected[i].readable);
    EXPECT_EQ(facts.thisUpdate, expected[i].thisUpdate);
    EXPECT_EQ(facts.nextUpdate, expected[i].nextUpdate);
    EXPECT_EQ(facts.hasNextUpdate, expected[i].hasNextUpdate);
    if (facts.crl) {
      EXPECT_EQ(facts.notAfter, 0);
    }
  }
  EXPECT_EQ(series.reason(3), "the file does not exist");
  for (const metrics::SeriesRow& row : metrics::kSeriesRows) {
    SCOPED_TRACE(row.family.name);
    size_t samples = 0;
    for (size_t i = 0; i < series.size(); ++i) samples += metrics::hasSample(row, series.facts(i)) ? 1u : 0u;
    EXPECT_EQ(series.sampleCount(row), samples);
  }
}

// Many distinct identities, added again in another order, each find their own.
TEST(SeriesList, DistinctInfoLabelsStayApartAsTheTableGrows) {
  SeriesList series;
  std::string bytes;
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 1000; ++i) {
      const int n = round == 0 ? i : 999 - i;
      const std::string digits = std::to_string(n);
      bytes.assign(10, 'x');
      bytes.replace(1, digits.size(), digits);
      series.add(static_cast<uint32_t>(series.size()), "", "", readableOver(bytes, n, n), "");
    }
  }
  for (int i = 0; i < 1000; ++i) {
    SCOPED_TRACE(i);
    const metrics::InfoLabels first = series.facts(static_cast<size_t>(i)).infoLabels;
    const metrics::InfoLabels again = series.facts(static_cast<size_t>(1999 - i)).infoLabels;
    EXPECT_EQ(textOf(first), textOf(again));
    EXPECT_EQ(first.parts[0].data(), again.parts[0].data());
    if (i > 0) {
      EXPECT_NE(textOf(first), textOf(series.facts(static_cast<size_t>(i - 1)).infoLabels));
    }
  }
}

}  // namespace

}  // namespace watch
