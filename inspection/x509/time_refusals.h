/*
 * Supplies the refusal rules for time texts as one macro list, each entry pairing an enumerator
 * with its sentence. refusal.h expands the list once into Refused and once into kRefusalSentences,
 * and time.cpp reports the entry for the first check that a text fails.
 */
#pragma once

// The rules of a time's canonical writing, each refusing the time {text} of
// the type {found}: X(rule, sentence), as refusal.h gathers them.
#define X509_TIME_NOT_CANONICAL "the {found-kind} {text} is not written canonically: "
// An entry's place sets both its Refused value and its index in the sentence table, so a rule and
// its sentence must stay together in one X(...). The range rules come up only once the zone has
// parsed: 701301000000 with no zone gives kTimeNoZone, not kTimeMonth.
#define X509_TIME_REFUSALS(X)                                                                            \
  X(kTimeTooShort, X509_TIME_NOT_CANONICAL "it is too short for a date and time")                        \
  X(kTimeNotDigits, X509_TIME_NOT_CANONICAL "a date or time field holds something other than digits")    \
  X(kTimeNoZone, X509_TIME_NOT_CANONICAL "it has no zone: \"Z\" or an offset such as +0200 must end it") \
  X(kTimeTextAfterZ, X509_TIME_NOT_CANONICAL "text follows the \"Z\"")                                   \
  X(kTimeFractionalSeconds, X509_TIME_NOT_CANONICAL "it has fractional seconds")                         \
  X(kTimeZone, X509_TIME_NOT_CANONICAL "its zone is neither \"Z\" nor an offset such as +0200")          \
  X(kTimeOffsetDigits, X509_TIME_NOT_CANONICAL "its offset is not four digits hhmm")                     \
  X(kTimeTextAfterOffset, X509_TIME_NOT_CANONICAL "text follows the offset")                             \
  X(kTimeZeroOffset, X509_TIME_NOT_CANONICAL "a zero offset is written \"Z\", not +0000 or -0000")       \
  X(kTimeOffsetRange, X509_TIME_NOT_CANONICAL "its offset's hours exceed 24 or its minutes 59")          \
  X(kTimeNoSeconds, X509_TIME_NOT_CANONICAL "a GeneralizedTime must give the seconds")                   \
  X(kTimeMonth, X509_TIME_NOT_CANONICAL "its month is not 01 to 12")                                     \
  X(kTimeDay, X509_TIME_NOT_CANONICAL "its day does not exist in that month")                            \
  X(kTimeHour, X509_TIME_NOT_CANONICAL "its hour is above 23")                                           \
  X(kTimeMinuteOrSecond, X509_TIME_NOT_CANONICAL "its minute or second is above 59")
