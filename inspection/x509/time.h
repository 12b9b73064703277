#pragma once

#include <cstdint>
#include <span>

#include "inspection/x509/refusal.h"

namespace x509 {

// Both take the contents octets of the time value and store the instant it
// denotes in seconds since 1970-01-01T00:00:00Z. Only the canonical writing of
// a time is accepted: seconds never fractional, a zone always present, a zero
// offset only as "Z". On failure `why` is the rule of the writing that the
// text breaks.

// YYMMDDhhmm[ss] then "Z" or +hhmm / -hhmm; YY below 50 is 20YY, else 19YY.
[[nodiscard]] bool parseUtcTime(std::span<const uint8_t> text, int64_t& unixSeconds, Refused& why);
[[nodiscard]] bool parseUtcTime(std::span<const uint8_t> text, int64_t& unixSeconds);

// YYYYMMDDhhmmss then "Z" or +hhmm / -hhmm.
[[nodiscard]] bool parseGeneralizedTime(std::span<const uint8_t> text, int64_t& unixSeconds, Refused& why);
[[nodiscard]] bool parseGeneralizedTime(std::span<const uint8_t> text, int64_t& unixSeconds);

// Days from 1970-01-01 to the given date of the proleptic Gregorian calendar.
int64_t daysFromCivil(int64_t year, unsigned month, unsigned day);

}  // namespace x509
