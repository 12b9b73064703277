#include "inspection/x509/time.h"

#include <cstddef>

namespace x509 {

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

constexpr const char* kNotDigits = "a date or time field holds something other than digits";
constexpr const char* kNoZone = "it has no zone: \"Z\" or an offset such as +0200 must end it";

bool refuse(const char*& why, const char* reason) {
  why = reason;
  return false;
}

// "Z", or a sign and hhmm that are not all zero, and nothing after; the
// offset is in seconds east of UTC.
bool parseZone(const uint8_t* at, size_t size, int64_t& offset, const char*& why) {
  if (size == 0) return refuse(why, kNoZone);
  if (at[0] == 'Z') {
    if (size != 1) return refuse(why, "text follows the \"Z\"");
    offset = 0;
    return true;
  }
  if (at[0] == '.' || at[0] == ',') return refuse(why, "it has fractional seconds");
  if (at[0] != '+' && at[0] != '-') return refuse(why, "its zone is neither \"Z\" nor an offset such as +0200");
  if (size < 5) return refuse(why, "its offset is not four digits hhmm");
  if (size > 5) return refuse(why, "text follows the offset");
  unsigned hours = 0;
  unsigned minutes = 0;
  if (!twoDigits(at + 1, hours) || !twoDigits(at + 3, minutes)) return refuse(why, "its offset is not four digits hhmm");
  // A zero offset has one writing, "Z".
  if (hours == 0 && minutes == 0) return refuse(why, "a zero offset is written \"Z\", not +0000 or -0000");
  if (hours > 24 || minutes > 59) return refuse(why, "its offset's hours exceed 24 or its minutes 59");
  int64_t seconds = (static_cast<int64_t>(hours) * 60 + minutes) * 60;
  offset = at[0] == '+' ? seconds : -seconds;
  return true;
}

// Reads MMDDhhmm, the seconds (optional when `secondsOptional`) and the zone
// that follow a year already read, and converts the whole.
bool parseAfterYear(std::span<const uint8_t> rest, unsigned year, bool secondsOptional, int64_t& unixSeconds,
                    const char*& why) {
  unsigned month = 0;
  unsigned day = 0;
  unsigned hour = 0;
  unsigned minute = 0;
  unsigned second = 0;
  // MMDDhhmm and at least one octet of zone.
  if (rest.size() < 9) {
    return refuse(why, rest.size() == 8 ? kNoZone : "it is too short for a date and time");
  }
  const uint8_t* at = rest.data();
  if (!twoDigits(at, month) || !twoDigits(at + 2, day) || !twoDigits(at + 4, hour) ||
      !twoDigits(at + 6, minute)) {
    return refuse(why, kNotDigits);
  }
  size_t used = 8;
  bool hasSeconds = static_cast<unsigned>(at[8]) - '0' <= 9;
  if (!secondsOptional || hasSeconds) {
    if (!hasSeconds) return refuse(why, "a GeneralizedTime must give the seconds");
    if (rest.size() < 11) {
      return refuse(why, twoDigits(at + 8, second) ? kNoZone : kNotDigits);
    }
    if (!twoDigits(at + 8, second)) return refuse(why, kNotDigits);
    used = 10;
  }
  int64_t offset = 0;
  if (!parseZone(at + used, rest.size() - used, offset, why)) return false;
  if (month < 1 || month > 12) return refuse(why, "its month is not 01 to 12");
  if (day < 1 || day > daysInMonth(year, month)) return refuse(why, "its day does not exist in that month");
  if (hour > 23) return refuse(why, "its hour is above 23");
  if (minute > 59 || second > 59) return refuse(why, "its minute or second is above 59");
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

bool parseUtcTime(std::span<const uint8_t> text, int64_t& unixSeconds, const char*& why) {
  unsigned yy = 0;
  if (text.size() < 2) return refuse(why, "it is too short for a date and time");
  if (!twoDigits(text.data(), yy)) return refuse(why, kNotDigits);
  return parseAfterYear(text.subspan(2), yy < 50 ? 2000 + yy : 1900 + yy, true, unixSeconds, why);
}

bool parseUtcTime(std::span<const uint8_t> text, int64_t& unixSeconds) {
  const char* why = nullptr;
  return parseUtcTime(text, unixSeconds, why);
}

bool parseGeneralizedTime(std::span<const uint8_t> text, int64_t& unixSeconds, const char*& why) {
  unsigned century = 0;
  unsigned year = 0;
  if (text.size() < 4) return refuse(why, "it is too short for a date and time");
  if (!twoDigits(text.data(), century) || !twoDigits(text.data() + 2, year)) return refuse(why, kNotDigits);
  return parseAfterYear(text.subspan(4), century * 100 + year, false, unixSeconds, why);
}

bool parseGeneralizedTime(std::span<const uint8_t> text, int64_t& unixSeconds) {
  const char* why = nullptr;
  return parseGeneralizedTime(text, unixSeconds, why);
}

}  // namespace x509
