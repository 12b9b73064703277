/*
 * Checks the readers of X.509 GeneralName elements against hand-built DER. One table holds a
 * single encoded name per row and states two verdicts, because an IP address follows different
 * rules when it stands as a name and when it stands as a constraint. Each row goes through
 * readGeneralName once per use, and the cursor is checked after the read as a name. A second table
 * feeds whole lists to isValidGeneralNames, where one bad entry or a leftover byte must fail the
 * list.
 */
#include "inspection/x509/general_names.h"

#include <gtest/gtest.h>

#include "inspection/testing/der_builder.h"

namespace x509 {

namespace {

using dertest::Bytes;
using dertest::hex;
using dertest::implicitTag;
using dertest::text;

TEST(GeneralName, FormsAndTheirContents) {
  // The two verdicts differ only for tag [7]. As a name, an address is 4 or 16 bytes; as a
  // constraint it is followed by a mask of its own length, so 8 or 32 bytes.
  struct Case {
    const char* name;
    Bytes bytes;
    bool asName;
    bool asConstraint;
  };
  // A mask must be a run of one bits and then only zeros. ff ff ff e0 is 27 ones and passes; a0 is
  // 1010 0000, a hole within a byte; ff f0 01 00 has a one after its run of 12 has ended. The
  // non-ASCII dNSName literal is split in two because a hex escape takes in all hex digits that
  // follow, and would swallow the c of the next part. In the truncated row, 82 05 61 announces
  // five content bytes and holds one.
  const Case cases[] = {
      {"otherName", dertest::explicitTag(0, {dertest::oid("1.3.6.1.4.1.311.20.2.3"),
                                             dertest::explicitTag(0, {dertest::utf8("user@example.com")})}),
       true, true},
      {"otherName without value", dertest::explicitTag(0, {dertest::oid("1.3.6.1.4.1.311.20.2.3")}), false, false},
      {"otherName with empty [0]", dertest::explicitTag(0, {dertest::oid("1.2.3"), dertest::explicitTag(0)}), false,
       false},
      {"otherName with two values in [0]",
       dertest::explicitTag(0, {dertest::oid("1.2.3"), dertest::explicitTag(0, {dertest::null(), dertest::null()})}),
       false, false},
      {"otherName with bad OID", dertest::explicitTag(0, {dertest::tlv(0x06, hex("2a 86")),
                                                          dertest::explicitTag(0, {dertest::null()})}),
       false, false},
      {"otherName with trailing element",
       dertest::explicitTag(0, {dertest::oid("1.2.3"), dertest::explicitTag(0, {dertest::null()}), dertest::null()}),
       false, false},
      {"rfc822Name", implicitTag(1, text("a@example.com")), true, true},
      {"rfc822Name non-ASCII", implicitTag(1, text("\xc3\xa9@example.com")), false, false},
      {"dNSName", implicitTag(2, text("*.example.com")), true, true},
      {"dNSName empty", implicitTag(2, {}), true, true},
      {"dNSName non-ASCII", implicitTag(2, text("b\xfc" "cher.de")), false, false},
      {"dNSName constructed", dertest::explicitTag(2, {dertest::ia5("example.com")}), false, false},
      {"x400Address", dertest::explicitTag(3, {dertest::seq()}), true, true},
      {"directoryName", dertest::explicitTag(4, {dertest::seq({dertest::set({dertest::seq(
                            {dertest::oid("2.5.4.3"), dertest::tlv(der::kVisibleString, text("any type"))})})})}),
       true, true},
      {"directoryName empty Name", dertest::explicitTag(4, {dertest::seq()}), true, true},
      {"directoryName with an empty RDN", dertest::explicitTag(4, {dertest::seq({dertest::set()})}), false, false},
      {"directoryName attribute without value",
       dertest::explicitTag(4, {dertest::seq({dertest::set({dertest::seq({dertest::oid("2.5.4.3")})})})}), false,
       false},
      {"directoryName not a SEQUENCE", dertest::explicitTag(4, {dertest::set()}), false, false},
      {"directoryName with trailing element", dertest::explicitTag(4, {dertest::seq(), dertest::seq()}), false,
       false},
      {"directoryName empty", dertest::explicitTag(4), false, false},
      {"ediPartyName", dertest::explicitTag(5, {dertest::explicitTag(1, {dertest::utf8("x")})}), true, true},
      {"URI", implicitTag(6, text("http://crl.example.com/a.crl")), true, true},
      {"URI non-ASCII", implicitTag(6, text("http://\x80")), false, false},
      {"IPv4", implicitTag(7, hex("c0 00 02 01")), true, false},
      {"IPv6", implicitTag(7, Bytes(16, 0x20)), true, false},
      {"IP of 5 bytes", implicitTag(7, hex("c0 00 02 01 00")), false, false},
      {"IP empty", implicitTag(7, {}), false, false},
      {"IPv4 with mask", implicitTag(7, hex("c0 00 02 00 ff ff ff 00")), false, true},
      {"IPv4 with /0 mask", implicitTag(7, hex("00 00 00 00 00 00 00 00")), false, true},
      {"IPv4 with /32 mask", implicitTag(7, hex("c0 00 02 01 ff ff ff ff")), false, true},
      {"IPv4 with /27 mask", implicitTag(7, hex("c0 00 02 00 ff ff ff e0")), false, true},
      {"IPv4 with split mask", implicitTag(7, hex("c0 00 02 00 ff 00 ff 00")), false, false},
      {"IPv4 with hole in mask byte", implicitTag(7, hex("c0 00 02 00 ff ff ff a0")), false, false},
      {"IPv4 with mask bit after partial byte", implicitTag(7, hex("c0 00 00 00 ff f0 01 00")), false, false},
      {"IPv6 with /64 mask", implicitTag(7, dertest::cat({Bytes(8, 0x20), Bytes(8, 0), Bytes(8, 0xff), Bytes(8, 0)})),
       false, true},
      {"IPv6 with stray mask bit",
       implicitTag(7, dertest::cat({Bytes(16, 0x20), Bytes(8, 0xff), Bytes(7, 0), hex("01")})), false, false},
      {"registeredID", implicitTag(8, dertest::oidContents("1.2.3.4")), true, true},
      {"registeredID malformed", implicitTag(8, hex("2a 80 01")), false, false},
      {"tag [9]", implicitTag(9, text("x")), false, false},
      {"universal IA5String", dertest::ia5("example.com"), false, false},
      {"truncated", hex("82 05 61"), false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each use gets its own parser over the same bytes: a successful read moves the cursor past
    // the element, so a shared parser would have nothing left for the second read.
    der::Parser asName(dertest::input(c.bytes));
    EXPECT_EQ(readGeneralName(asName, GeneralNameUse::name), c.asName);
    der::Parser asConstraint(dertest::input(c.bytes));
    EXPECT_EQ(readGeneralName(asConstraint, GeneralNameUse::constraint), c.asConstraint);
    if (c.asName) {
      EXPECT_FALSE(asName.hasMore());
    } else {
      // No row has empty bytes, so a cursor that has not moved must still have more to read.
      EXPECT_TRUE(asName.hasMore()) << "a failed read leaves the cursor in place";
    }
  }
}

TEST(GeneralName, NamesListIsNonEmptyAndWhole) {
  struct Case {
    const char* name;
    Bytes contents;
    bool ok;
  };
  // The contents come without the header of the enclosing SEQUENCE, so an empty list is no bytes
  // at all. The bad name is an address of one byte placed after a good name, so a reader that
  // stopped at the first success would fail this row. The lone 00 is a tag with no length after
  // it.
  const Case cases[] = {
      {"one name", implicitTag(2, text("example.com")), true},
      {"two names", dertest::cat({implicitTag(2, text("example.com")), implicitTag(7, hex("7f 00 00 01"))}), true},
      {"empty", {}, false},
      {"one bad name among good", dertest::cat({implicitTag(2, text("example.com")), implicitTag(7, hex("7f"))}),
       false},
      {"trailing garbage", dertest::cat({implicitTag(2, text("example.com")), hex("00")}), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(isValidGeneralNames(dertest::input(c.contents)), c.ok);
  }
}

}  // namespace

}  // namespace x509
