#include "inspection/time.h"

#include <cstddef>

namespace {

// Two decimal digits at `at`.
bool twoDigits(const uint8_t* at, unsigned& value) {
  unsigned high = static_cast<unsigned>(at[0]) - '0';
  unsigned low = static_cast<unsigned>(at[1]) - '0';
  if (high > 9 || low > 9) return false;
  value = high * 10 + low;
  return true;
}

bool isLeapYear(unsigned year) {
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

unsigned daysInMonth(unsigned year, unsigned month) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

// "Z", or a sign and hhmm that are not all zero, and nothing after; the
// offset is in seconds east of UTC.
bool parseZone(const uint8_t* at, size_t size, int64_t& offset) {
  if (size == 1 && at[0] == 'Z') {
    offset = 0;
    return true;
  }
  if (size != 5 || (at[0] != '+' && at[0] != '-')) return false;
  unsigned hours = 0;
  unsigned minutes = 0;
  if (!twoDigits(at + 1, hours) || !twoDigits(at + 3, minutes)) return false;
  // A zero offset has one writing, "Z".
  if (hours > 24 || minutes > 59 || (hours == 0 && minutes == 0)) return false;
  int64_t seconds = (static_cast<int64_t>(hours) * 60 + minutes) * 60;
  offset = at[0] == '+' ? seconds : -seconds;
  return true;
}

// Reads MMDDhhmm, the seconds (optional when `secondsOptional`) and the zone
// that follow a year already read, and converts the whole.
bool parseAfterYear(std::span<const uint8_t> rest, unsigned year, bool secondsOptional, int64_t& unixSeconds) {
  unsigned month = 0;
  unsigned day = 0;
  unsigned hour = 0;
  unsigned minute = 0;
  unsigned second = 0;
  // MMDDhhmm and at least one octet of zone.
  if (rest.size() < 9) return false;
  const uint8_t* at = rest.data();
  if (!twoDigits(at, month) || !twoDigits(at + 2, day) || !twoDigits(at + 4, hour) ||
      !twoDigits(at + 6, minute)) {
    return false;
  }
  size_t used = 8;
  bool hasSeconds = static_cast<unsigned>(at[8]) - '0' <= 9;
  if (!secondsOptional || hasSeconds) {
    if (rest.size() < 11 || !twoDigits(at + 8, second)) return false;
    used = 10;
  }
  int64_t offset = 0;
  if (!parseZone(at + used, rest.size() - used, offset)) return false;
  if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month)) return false;
  if (hour > 23 || minute > 59 || second > 59) return false;
  int64_t local = daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
  unixSeconds = local - offset;
  return true;
}

}  // namespace

int64_t daysFromCivil(int64_t year, unsigned month, unsigned day) {
  // Counts in 400-year eras of 146097 days, with years starting in March so
  // that the leap day falls at the end of a year.
  year -= month <= 2 ? 1 : 0;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const auto yearOfEra = static_cast<unsigned>(year - era * 400);
  const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + static_cast<int64_t>(dayOfEra) - 719468;
}

bool parseUtcTime(std::span<const uint8_t> text, int64_t& unixSeconds) {
  unsigned yy = 0;
  if (text.size() < 2 || !twoDigits(text.data(), yy)) return false;
  return parseAfterYear(text.subspan(2), yy < 50 ? 2000 + yy : 1900 + yy, true, unixSeconds);
}

bool parseGeneralizedTime(std::span<const uint8_t> text, int64_t& unixSeconds) {
  unsigned century = 0;
  unsigned year = 0;
  if (text.size() < 4 || !twoDigits(text.data(), century) || !twoDigits(text.data() + 2, year)) return false;
  return parseAfterYear(text.subspan(4), century * 100 + year, false, unixSeconds);
}
