#include "inspection/x509/time.h"

#include <bit>
#include <cstddef>
#include <cstring>

#include "inspection/x509/refusal.h"

namespace x509 {

namespace {

// Two decimal digits at `at`.
bool twoDigits(const uint8_t* at, unsigned& value) {
  // The subtraction is unsigned, so a character below '0' wraps to a huge value and the one
  // comparison with 9 rejects both sides: ':' gives 10 and '/' gives 4294967295.
  unsigned high = static_cast<unsigned>(at[0]) - '0';
  unsigned low = static_cast<unsigned>(at[1]) - '0';
  if (high > 9 || low > 9) return false;
  value = high * 10 + low;
  return true;
}

bool isLeapYear(unsigned year) {
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

// `month` must be 1 to 12, as it indexes the table; parseAfterYear checks the month before the day
// for this reason.
unsigned daysInMonth(unsigned year, unsigned month) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

bool refuse(Refused& why, Refused reason) {
  why = reason;
  return false;
}

// "Z", or a sign and hhmm that are not all zero, and nothing after; the
// offset is in seconds east of UTC.
bool parseZone(const uint8_t* at, size_t size, int64_t& offset, Refused& why) {
  if (size == 0) return refuse(why, Refused::kTimeNoZone);
  if (at[0] == 'Z') {
    if (size != 1) return refuse(why, Refused::kTimeTextAfterZ);
    offset = 0;
    return true;
  }
  // Tested ahead of the sign so that ".5Z" is refused as a fraction and not as an unknown zone.
  if (at[0] == '.' || at[0] == ',') return refuse(why, Refused::kTimeFractionalSeconds);
  if (at[0] != '+' && at[0] != '-') return refuse(why, Refused::kTimeZone);
  if (size < 5) return refuse(why, Refused::kTimeOffsetDigits);
  if (size > 5) return refuse(why, Refused::kTimeTextAfterOffset);
  unsigned hours = 0;
  unsigned minutes = 0;
  if (!twoDigits(at + 1, hours) || !twoDigits(at + 3, minutes)) return refuse(why, Refused::kTimeOffsetDigits);
  // A zero offset has one writing, "Z".
  if (hours == 0 && minutes == 0) return refuse(why, Refused::kTimeZeroOffset);
  // Hour 24 goes with any minute up to 59, so the largest offset is +2459, which is 89940 seconds.
  if (hours > 24 || minutes > 59) return refuse(why, Refused::kTimeOffsetRange);
  int64_t seconds = (static_cast<int64_t>(hours) * 60 + minutes) * 60;
  offset = at[0] == '+' ? seconds : -seconds;
  return true;
}

// Reads MMDDhhmm, the seconds (optional when `secondsOptional`) and the zone
// that follow a year already read, and converts the whole.
bool parseAfterYear(std::span<const uint8_t> rest, unsigned year, bool secondsOptional, int64_t& unixSeconds,
                    Refused& why) {
  unsigned month = 0;
  unsigned day = 0;
  unsigned hour = 0;
  unsigned minute = 0;
  unsigned second = 0;
  // MMDDhhmm and at least one octet of zone.
  if (rest.size() < 9) {
    return refuse(why, rest.size() == 8 ? Refused::kTimeNoZone : Refused::kTimeTooShort);
  }
  const uint8_t* at = rest.data();
  if (!twoDigits(at, month) || !twoDigits(at + 2, day) || !twoDigits(at + 4, hour) ||
      !twoDigits(at + 6, minute)) {
    return refuse(why, Refused::kTimeNotDigits);
  }
  size_t used = 8;
  // In a UTCTime the ninth octet decides: a digit starts the seconds, anything else starts the
  // zone and leaves `second` at 0.
  bool hasSeconds = static_cast<unsigned>(at[8]) - '0' <= 9;
  if (!secondsOptional || hasSeconds) {
    if (!hasSeconds) return refuse(why, Refused::kTimeNoSeconds);
    if (rest.size() < 11) {
      return refuse(why, twoDigits(at + 8, second) ? Refused::kTimeNoZone : Refused::kTimeNotDigits);
    }
    if (!twoDigits(at + 8, second)) return refuse(why, Refused::kTimeNotDigits);
    used = 10;
  }
  int64_t offset = 0;
  // The zone is read before the ranges are checked, so a text with a bad zone and a bad month is
  // refused for its zone.
  if (!parseZone(at + used, rest.size() - used, offset, why)) return false;
  if (month < 1 || month > 12) return refuse(why, Refused::kTimeMonth);
  if (day < 1 || day > daysInMonth(year, month)) return refuse(why, Refused::kTimeDay);
  if (hour > 23) return refuse(why, Refused::kTimeHour);
  if (minute > 59 || second > 59) return refuse(why, Refused::kTimeMinuteOrSecond);
  // Counts the written time as if it were UTC, then takes the offset off: 01:00 at +0100 on
  // 1970-01-01 is 3600 - 3600 = 0.
  int64_t local = daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
  unixSeconds = local - offset;
  return true;
}

// The eight octets at `at` as four two-digit fields, the first lowest in
// 16-bit lanes, when all are decimal digits.
bool fourFields(const uint8_t* at, uint64_t& fields) {
  uint64_t word = 0;
  std::memcpy(&word, at, sizeof word);
  if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
  constexpr uint64_t kHighNibbles = 0xf0f0f0f0f0f0f0f0u;
  constexpr uint64_t kThrees = 0x3030303030303030u;
  // '0' to '9' are 0x30 to 0x39: the high nibble 3, still 3 once 6 is added.
  if ((word & kHighNibbles) != kThrees || ((word + 0x0606060606060606u) & kHighNibbles) != kThrees) return false;
  uint64_t digits = word & 0x0f0f0f0f0f0f0f0fu;
  // Each lane holds a field's tens in its low octet and its ones above.
  fields = (digits * 10 + (digits >> 8)) & 0x00ff00ff00ff00ffu;
  return true;
}

unsigned field(uint64_t fields, unsigned index) { return static_cast<unsigned>(fields >> (16 * index)) & 0xff; }

// The writing nearly every certificate uses, all the fields with seconds
// then "Z" (YYMMDDhhmmssZ, or YYYYMMDDhhmmssZ `withCentury`), converted by
// two loads; false for any other text, which parseAfterYear() then reads,
// naming the rule broken, or taking a writing this one does not.
bool parseCommonWriting(std::span<const uint8_t> text, bool withCentury, int64_t& unixSeconds) {
  const size_t size = withCentury ? 15 : 13;
  if (text.size() != size || text[size - 1] != 'Z') return false;
  // The digits before "Z" by two loads that overlap on the day and hour.
  uint64_t first = 0;
  uint64_t last = 0;
  if (!fourFields(text.data(), first) || !fourFields(text.data() + size - 9, last)) return false;
  unsigned year = 0;
  unsigned month = 0;
  if (withCentury) {
    year = field(first, 0) * 100 + field(first, 1);
    month = field(first, 2);
  } else {
    unsigned yy = field(first, 0);
    year = yy < 50 ? 2000 + yy : 1900 + yy;
    month = field(first, 1);
  }
  unsigned day = field(last, 0);
  unsigned hour = field(last, 1);
  unsigned minute = field(last, 2);
  unsigned second = field(last, 3);
  if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) || hour > 23 || minute > 59 ||
      second > 59) {
    return false;
  }
  unixSeconds = daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
  return true;
}

}  // namespace

int64_t daysFromCivil(int64_t year, unsigned month, unsigned day) {
  // Counts in 400-year eras of 146097 days, with years starting in March so
  // that the leap day falls at the end of a year.
  year -= month <= 2 ? 1 : 0;
  // Division truncates toward zero, so a negative year is lowered by 399 first to round down: year
  // -1 gives era -1 and yearOfEra 399.
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const auto yearOfEra = static_cast<unsigned>(year - era * 400);
  // With March as month 0, (153 * m + 2) / 5 is the number of days before month m: 31 for April,
  // 61 for May.
  const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  // 719468 is the count from 0000-03-01, where era 0 begins, to 1970-01-01, which thus becomes day
  // 0.
  return era * 146097 + static_cast<int64_t>(dayOfEra) - 719468;
}

bool parseUtcTime(std::span<const uint8_t> text, int64_t& unixSeconds, Refused& why) {
  if (parseCommonWriting(text, false, unixSeconds)) return true;
  unsigned yy = 0;
  if (text.size() < 2) return refuse(why, Refused::kTimeTooShort);
  if (!twoDigits(text.data(), yy)) return refuse(why, Refused::kTimeNotDigits);
  return parseAfterYear(text.subspan(2), yy < 50 ? 2000 + yy : 1900 + yy, true, unixSeconds, why);
}

bool parseUtcTime(std::span<const uint8_t> text, int64_t& unixSeconds) {
  Refused why = Refused::kNothing;
  return parseUtcTime(text, unixSeconds, why);
}

bool parseGeneralizedTime(std::span<const uint8_t> text, int64_t& unixSeconds, Refused& why) {
  if (parseCommonWriting(text, true, unixSeconds)) return true;
  unsigned century = 0;
  unsigned year = 0;
  if (text.size() < 4) return refuse(why, Refused::kTimeTooShort);
  if (!twoDigits(text.data(), century) || !twoDigits(text.data() + 2, year)) {
    return refuse(why, Refused::kTimeNotDigits);
  }
  return parseAfterYear(text.subspan(4), century * 100 + year, false, unixSeconds, why);
}

bool parseGeneralizedTime(std::span<const uint8_t> text, int64_t& unixSeconds) {
  Refused why = Refused::kNothing;
  return parseGeneralizedTime(text, unixSeconds, why);
}

}  // namespace x509
