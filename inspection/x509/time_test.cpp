/*
 * Checks the day count and both time parsers against known instants, and the parsers' short path
 * against their long one. Small helpers turn a text into an optional instant through the overloads
 * that drop the rule, so the tables compare instants and refusals. The day count is tested by
 * itself because both parsing paths build on it.
 */
#include "inspection/x509/time.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace x509 {

namespace {

// The span borrows the characters, so `text` must outlive the parse. Its explicit size lets an
// empty text or a trailing space reach the parser as written.
std::span<const uint8_t> bytes(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// Folding the result into an optional keeps a refusal apart from the valid instants 0 and -1.
std::optional<int64_t> utc(std::string_view text) {
  int64_t got = 0;
  if (!parseUtcTime(bytes(text), got)) return std::nullopt;
  return got;
}

std::optional<int64_t> generalized(std::string_view text) {
  int64_t got = 0;
  if (!parseGeneralizedTime(bytes(text), got)) return std::nullopt;
  return got;
}

// An `expected` of nullopt means that the parser must refuse the text.
struct Case {
  std::string_view text;
  std::optional<int64_t> expected;
};

TEST(Time, DaysFromCivil) {
  EXPECT_EQ(daysFromCivil(1970, 1, 1), 0);
  EXPECT_EQ(daysFromCivil(1969, 12, 31), -1);
  EXPECT_EQ(daysFromCivil(2000, 3, 1), 11017);
  // January counts as month 10 of year -1, which lies in era -1 as year 399: day 146037 of that
  // era, so -146097 + 146037 - 719468 = -719528.
  EXPECT_EQ(daysFromCivil(0, 1, 1), -719528);
  EXPECT_EQ(daysFromCivil(9999, 12, 31), 2932896);
  // Consecutive dates are consecutive days across every month end of 400 years.
  int64_t previous = daysFromCivil(1599, 12, 31);
  // The Gregorian leap rule repeats every 400 years, so 1600 to 1999 covers one whole cycle,
  // including the leap century 1600 and the common ones 1700 to 1900.
  for (unsigned year = 1600; year < 2000; ++year) {
    for (unsigned month = 1; month <= 12; ++month) {
      int64_t first = daysFromCivil(year, month, 1);
      ASSERT_EQ(first, previous + 1) << year << "-" << month;
      // The month lengths are worked out here afresh, so the expected days do not depend on the
      // code under test.
      unsigned length = month == 2                                                ? 28u
                        : (month == 4 || month == 6 || month == 9 || month == 11) ? 30u
                                                                                  : 31u;
      if (month == 2 && year % 4 == 0 && (year % 100 != 0 || year % 400 == 0)) length = 29;
      // Holds the month's last day, which the next month's first must follow by one, also across a
      // year's end.
      previous = first + length - 1;
    }
  }
}

TEST(Time, UtcTime) {
  // An offset may reach 24 hours 59 minutes: 700102000000+2459 is 86400 seconds local minus 89940,
  // which gives -3540.
  const Case cases[] = {
      {"700101000000Z", 0},
      {"7001010000Z", 0},
      {"491231235959Z", 2524607999},
      {"500101000000Z", -631152000},
      {"991231235959Z", 946684799},
      {"000101000000Z", 946684800},
      {"310501120000Z", 1935403200},
      {"000229000000Z", 951782400},  // 2000 is a leap year
      {"240229120000Z", 1709208000},
      {"230229120000Z", std::nullopt},
      {"960229000000Z", 825552000},
      // Offsets: the written local time minus the offset.
      {"700101010000+0100", 0},
      {"691231230000-0100", 0},
      {"7001010130+0130", 0},
      {"700102000000+2400", 0},
      {"700102000000+2459", -59 * 60},
      {"691231000000-2400", 0},
      {"700101000000+0000", std::nullopt},
      {"700101000000-0000", std::nullopt},
      {"700101000000+2500", std::nullopt},
      {"700101000000+0060", std::nullopt},
      {"700101000000+01", std::nullopt},
      {"700101000000+01000", std::nullopt},
      {"700101000000+0a00", std::nullopt},
      // Field ranges.
      {"701301000000Z", std::nullopt},
      {"700001000000Z", std::nullopt},
      {"700100000000Z", std::nullopt},
      {"700132000000Z", std::nullopt},
      {"700431000000Z", std::nullopt},
      {"700430000000Z", 10281600},
      {"700101240000Z", std::nullopt},
      {"700101006000Z", std::nullopt},
      {"700101000060Z", std::nullopt},
      // Writings that are not canonical.
      {"700101000000", std::nullopt},
      {"700101000000z", std::nullopt},
      {"700101000000.5Z", std::nullopt},
      {"700101000000Z ", std::nullopt},
      {"700101000000ZZ", std::nullopt},
      {"70010100000Z", std::nullopt},
      {"19700101000000Z", std::nullopt},
      {" 700101000000Z", std::nullopt},
      {"7001010000 0Z", std::nullopt},
      {"+70101000000Z", std::nullopt},
      {"", std::nullopt},
      {"Z", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // An optional without a value equals only another one, so a text wrongly accepted or wrongly
    // refused fails here too.
    EXPECT_EQ(utc(c.text), c.expected);
  }
}

TEST(Time, GeneralizedTime) {
  // An offset can carry the instant outside years 0 to 9999: 99991231235959-2400 is 253402300799 +
  // 86400.
  const Case cases[] = {
      {"19700101000000Z", 0},
      {"19691231235959Z", -1},
      {"20510101000000Z", 2556144000},
      {"00000101000000Z", -62167219200},
      {"99991231235959Z", 253402300799},
      {"00000229000000Z", -62162121600},  // year 0 is a leap year
      {"19000229000000Z", std::nullopt},
      {"20000229000000Z", 951782400},
      {"21000229000000Z", std::nullopt},
      {"20240229000000Z", 1709164800},
      {"20230229000000Z", std::nullopt},
      {"19700101053000+0530", 0},
      {"19691231183000-0530", 0},
      {"00000101000000+0100", -62167222800},
      {"99991231235959-2400", 253402387199},
      {"19700101000000+0000", std::nullopt},
      {"19700101000000-0000", std::nullopt},
      {"197001010000Z", std::nullopt},
      {"19700101000000.0Z", std::nullopt},
      {"19700101000000.123Z", std::nullopt},
      {"19700101000000", std::nullopt},
      {"19701301000000Z", std::nullopt},
      {"19700101240000Z", std::nullopt},
      {"19700101000060Z", std::nullopt},
      {"700101000000Z", std::nullopt},
      {"-9700101000000Z", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(generalized(c.text), c.expected);
  }
}

// The common writing, with seconds and "Z", is read on a short path of its
// own: it gives the instant the long path gives for another writing of it,
// on the first and last day of every month and the day after, over leap and
// century years.
TEST(Time, CommonWritingAgreesWithTheLongPath) {
  // Writes the last two decimal digits, so 1970 gives "70" and 1970 / 100 gives "19".
  auto two = [](unsigned value) {
    return std::string{static_cast<char>('0' + value / 10 % 10), static_cast<char>('0' + value % 10)};
  };
  for (unsigned year : {1950u, 1969u, 1970u, 1999u, 2000u, 2024u, 2049u, 1900u, 2100u, 2400u, 0u, 9999u}) {
    // Two-digit years stand for 1950 to 2049 only; 2100 would be read back as 2000.
    bool utcYear = year >= 1950 && year < 2050;
    for (unsigned month = 1; month <= 12; ++month) {
      // Day 32 exists in no month and 29 to 31 only in some, so both paths must also agree on
      // refusing.
      for (unsigned day : {1u, 28u, 29u, 30u, 31u, 32u}) {
        std::string date = two(year / 100) + two(year) + two(month) + two(day);
        SCOPED_TRACE(date);
        // The long path: no seconds in UTCTime, an offset in GeneralizedTime.
        if (utcYear) {
          // Eleven characters miss the thirteen that the short path requires; the 56 seconds left
          // out are added back below.
          std::optional<int64_t> noSeconds = utc(date.substr(2) + "1234Z");
          EXPECT_EQ(utc(date.substr(2) + "123456Z"), noSeconds ? std::optional<int64_t>(*noSeconds + 56) : std::nullopt);
        }
        // 13:34:56 at +0100 is 12:34:56 UTC on the same date, so both texts name one instant, or
        // both are refused.
        EXPECT_EQ(generalized(date + "123456Z"), generalized(date + "133456+0100"));
      }
    }
  }
}

}  // namespace

}  // namespace x509
