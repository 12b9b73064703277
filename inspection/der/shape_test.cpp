/*
 * Tests isOneSequence on whole, cut and followed sequences, then describeFault and isBerOnly on
 * faults that Parser itself reports, so the rule found and its wording are checked together.
 */
#include "inspection/der/shape.h"

#include <gtest/gtest.h>

#include "inspection/testing/der_builder.h"

namespace {

using dertest::hex;

TEST(IsOneSequence, TakesExactlyOneWellFormedSequence) {
  // 30 03 promises three bytes and 02 01 05 fills them exactly; with 04 as the length one byte is
  // wanting.
  struct Case {
    const char* bytes;
    bool one;
  } cases[] = {
      {"30 00", true},
      {"30 03 02 01 05", true},
      {"30 03 02 01 05 00", false},  // a byte after it
      {"30 04 02 01 05", false},     // cut short
      {"30 80 02 01 05 00 00", false},  // BER's indefinite length
      {"31 00", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(der::isOneSequence(dertest::input(hex(c.bytes))), c.one) << c.bytes;
}

// The sentences fill every brace and tell the BER-only rules apart.
TEST(DescribeFault, FillsTheReadersSentences) {
  // In 02 81 05 the 81 announces one more length octet, though 5 is below 128 and fits the short
  // form. 30 05 00 promises five bytes and has one, which BER would not allow either.
  struct Case {
    const char* bytes;
    // 0 where no field is expected any more or the tag does not matter.
    der::Tag expected;
    const char* sentence;
    bool berOnly;
  } cases[] = {
      {"30 80 00 00", der::kSequence, "a SEQUENCE has an indefinite length (BER, not DER)", true},
      {"02 81 05 00 00 00 00 00", der::kInteger,
       "an INTEGER has a long-form length where the short form fits (BER, not DER)", true},
      {"30 05 00", der::kSequence, "a SEQUENCE of 5 bytes runs past the end of the element around it", false},
      {"a1 00", der::kSet, "found a [1] element where a SET belongs", false},
      {"", der::kOid, "an OBJECT IDENTIFIER is missing", false},
      {"9f 01 00", 0, "a tag of more than one octet (0x9f), which no certificate field uses", false},
      {"05 00", 0, "an unexpected NULL follows the last field", false},
  };
  for (const Case& c : cases) {
    const dertest::Bytes bytes = hex(c.bytes);
    const der::Fault fault = der::Parser(dertest::input(bytes)).fault(c.expected);
    EXPECT_EQ(der::describeFault(fault), c.sentence) << c.bytes;
    EXPECT_EQ(der::isBerOnly(fault.reason), c.berOnly) << c.bytes;
  }
}

}  // namespace
