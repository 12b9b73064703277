#include "inspection/time.h"

#include <cstddef>

namespace {

// Reads the fields of a time text from left to right.
class TimeText {
 public:
  explicit TimeText(std::span<const uint8_t> text) : text_(text) {}

  [[nodiscard]] bool digits(size_t count, unsigned& value) {
    if (text_.size() - at_ < count) return false;
    unsigned result = 0;
    for (size_t i = 0; i < count; ++i) {
      uint8_t c = text_[at_ + i];
      if (c < '0' || c > '9') return false;
      result = result * 10 + static_cast<unsigned>(c - '0');
    }
    at_ += count;
    value = result;
    return true;
  }

  [[nodiscard]] bool nextIsDigit() const {
    return at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9';
  }

  // "Z", or a sign and hhmm that are not all zero; the offset is in seconds
  // east of UTC.
  [[nodiscard]] bool zone(int64_t& offset) {
    if (at_ == text_.size()) return false;
    uint8_t c = text_[at_++];
    if (c == 'Z') {
      offset = 0;
      return true;
    }
    if (c != '+' && c != '-') return false;
    unsigned hours = 0;
    unsigned minutes = 0;
    if (!digits(2, hours) || !digits(2, minutes)) return false;
    // A zero offset has one writing, "Z".
    if (hours > 24 || minutes > 59 || (hours == 0 && minutes == 0)) return false;
    int64_t seconds = (static_cast<int64_t>(hours) * 60 + minutes) * 60;
    offset = c == '+' ? seconds : -seconds;
    return true;
  }

  [[nodiscard]] bool atEnd() const { return at_ == text_.size(); }

 private:
  std::span<const uint8_t> text_;
  size_t at_ = 0;
};

bool isLeapYear(unsigned year) {
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

unsigned daysInMonth(unsigned year, unsigned month) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

// Reads MMDDhhmm, the seconds (optional when `secondsOptional`) and the zone
// after a year already read, and converts the whole.
bool parseAfterYear(TimeText& text, unsigned year, bool secondsOptional, int64_t& unixSeconds) {
  unsigned month = 0;
  unsigned day = 0;
  unsigned hour = 0;
  unsigned minute = 0;
  unsigned second = 0;
  if (!text.digits(2, month) || !text.digits(2, day) || !text.digits(2, hour) ||
      !text.digits(2, minute)) {
    return false;
  }
  if (!secondsOptional || text.nextIsDigit()) {
    if (!text.digits(2, second)) return false;
  }
  int64_t offset = 0;
  if (!text.zone(offset) || !text.atEnd()) return false;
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
  TimeText reader(text);
  unsigned yy = 0;
  if (!reader.digits(2, yy)) return false;
  return parseAfterYear(reader, yy < 50 ? 2000 + yy : 1900 + yy, true, unixSeconds);
}

bool parseGeneralizedTime(std::span<const uint8_t> text, int64_t& unixSeconds) {
  TimeText reader(text);
  unsigned year = 0;
  if (!reader.digits(4, year)) return false;
  return parseAfterYear(reader, year, false, unixSeconds);
}
