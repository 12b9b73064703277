#include "inspection/x509/name_text.h"

#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/buffer.h>
#include <openssl/x509.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "inspection/testing/der_builder.h"
#include "inspection/x509/certificate.h"
#include "inspection/x509/name.h"
#include "tests/scratch_directory.h"

namespace x509 {

namespace {

using dertest::Bytes;
using dertest::cat;
using dertest::hex;
using dertest::oid;
using dertest::seq;
using dertest::set;
using dertest::text;
using dertest::tlv;

std::string nameText(const Bytes& rdnSequence) {
  std::string out;
  appendNameText(out, dertest::input(rdnSequence));
  return out;
}

std::string shellQuote(const std::string& word) {
  std::string quoted = "'";
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// What a command wrote on standard output; its status must be 0.
std::string commandOutput(const std::string& command) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  char buffer[4096];
  size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, got);
  EXPECT_EQ(pclose(pipe), 0) << command;
  return output;
}

// The value of the line "key=..." in OpenSSL's output.
std::string field(const std::string& output, const std::string& key) {
  const size_t at = output.find(key + "=");
  if (at == std::string::npos) return "(no " + key + ")";
  const size_t start = at + key.size() + 1;
  return output.substr(start, output.find('\n', start) - start);
}

// OpenSSL's RFC 2253 form of a Name, as `-nameopt RFC2253,-esc_msb` prints it:
// UTF-8 left as it is, everything else as RFC2253 escapes it.
std::string opensslNameText(const Bytes& rdnSequence) {
  const Bytes der = tlv(der::kSequence, rdnSequence);
  const unsigned char* at = der.data();
  X509_NAME* name = d2i_X509_NAME(nullptr, &at, static_cast<long>(der.size()));
  if (name == nullptr) return "(OpenSSL cannot read the name)";
  BIO* bio = BIO_new(BIO_s_mem());
  X509_NAME_print_ex(bio, name, 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB);
  BUF_MEM* memory = nullptr;
  BIO_get_mem_ptr(bio, &memory);
  std::string printed(memory->data, memory->length);
  BIO_free(bio);
  X509_NAME_free(name);
  return printed;
}

// Certificates made by `openssl req -subj` are read by the parser, and their
// subject, issuer and serial written as `openssl x509 -nameopt
// RFC2253,-esc_msb -serial` prints them: RFC 4514's escapes, multi-valued
// RDNs, the short names OpenSSL uses, UTF-8 as it is, BMPStrings (string_mask
// pkix) and TeletexStrings (string_mask default) decoded, and serials with and
// without the octet that keeps them positive.
TEST(NameText, AgreesWithOpenSslOnCertificatesItMakes) {
  ScratchDirectory directory;
  const std::string dir = directory.path();
  commandOutput("openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out " + dir + "/key.pem");
  for (const char* mask : {"pkix", "default"}) {
    std::ofstream(dir + "/" + mask + ".cnf") << "[req]\ndistinguished_name=dn\nstring_mask=" << mask << "\n[dn]\n";
  }
  struct Row {
    const char* subject;
    const char* serial;
    const char* mask;  // nullptr: OpenSSL's own (UTF8String)
  };
  const Row rows[] = {
      {"/DC=org/DC=example/O=A\\, B+OU=z+CN=y/street=1 Main/UID=u1/emailAddress=ops@example.test/serialNumber=123/"
       "title=T/GN=g/SN=s/businessCategory=Private Organization/jurisdictionC=DE/postalCode=123",
       "1", nullptr},
      {"/CN=#lead/O= spaces /OU=a\"b\\\\c<d>e;f=g\\+h", "0", nullptr},
      {"/initials=I/pseudonym=P/dnQualifier=D/description=Desc/generationQualifier=III/name=N/role=R/"
       "organizationIdentifier=VATDE-1/postOfficeBox=1/jurisdictionL=L/jurisdictionST=S/C=DE",
       "128", nullptr},
      {"/L=Ελληνικά/ST=中文漢字/CN=\xf0\x9f\x98\x80 emoji", "0x0102030405060708090A0B0C0D0E0F1011121314", nullptr},
      {"/CN=a\x7f" "b\x01" "c\td", "0x7f", nullptr},
      {"/CN=Ελληνικά/O=café/OU=plain", "255", "pkix"},
      {"/CN=Zürich café/O=plain", "65536", "default"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.subject);
    const std::string config = row.mask != nullptr ? " -config " + dir + "/" + row.mask + ".cnf" : "";
    commandOutput("openssl req -new -x509 -days 30 -utf8 -multivalue-rdn -key " + dir + "/key.pem" + config +
                  " -subj " + shellQuote(row.subject) + " -set_serial " + row.serial + " -outform DER -out " + dir +
                  "/certificate.der 2>/dev/null");
    const std::string printed = commandOutput("openssl x509 -inform DER -in " + dir +
                                              "/certificate.der -noout -subject -issuer -serial -nameopt "
                                              "RFC2253,-esc_msb");
    std::ifstream file(dir + "/certificate.der", std::ios::binary);
    const std::vector<uint8_t> der{std::istreambuf_iterator<char>(file), {}};
    Certificate certificate;
    ASSERT_TRUE(parseCertificate(der, certificate));
    std::string subject, issuer, serial;
    appendNameText(subject, certificate.subject);
    appendNameText(issuer, certificate.issuer);
    appendSerialText(serial, certificate.serial);
    EXPECT_EQ(subject, field(printed, "subject"));
    EXPECT_EQ(issuer, field(printed, "issuer"));
    EXPECT_EQ(serial, field(printed, "serial"));
  }
}

Bytes attribute(const char* type, const Bytes& value) { return seq({oid(type), value}); }
Bytes commonName(const Bytes& value) { return set({attribute("2.5.4.3", value)}); }

// Names built byte by byte, the hostile ones among them. Where OpenSSL
// writes a value as this text does, its library's RFC 2253 form is the
// expected text; where it does not, the row says what is written and why.
TEST(NameText, ValuesOfEveryTypeAndHostileBytes) {
  struct Row {
    const char* label;
    Bytes name;
    const char* expected;  // nullptr: as OpenSSL writes it
  };
  const Row rows[] = {
      {"empty name", {}, nullptr},
      {"quote, backslash, line feed", commonName(tlv(der::kUtf8String, text("a\"b\\c\nd"))), "CN=a\\\"b\\\\c\\0Ad"},
      {"NUL and DEL", commonName(tlv(der::kUtf8String, hex("41 00 7f"))), nullptr},
      {"leading and trailing spaces", commonName(tlv(der::kUtf8String, text("  x  "))), nullptr},
      {"one space", commonName(tlv(der::kUtf8String, text(" "))), nullptr},
      // OpenSSL leaves a lone "#" bare, which RFC 4514 reads as the start of
      // a value in hexadecimal.
      {"one number sign", commonName(tlv(der::kUtf8String, text("#"))), "CN=\\#"},
      {"empty value", commonName(tlv(der::kUtf8String, {})), nullptr},
      {"specials", commonName(tlv(der::kPrintableString, text("a,b+c=d"))), nullptr},
      // Plain values are told from the rest some octets at a time: a
      // special inside or at the end of a short value, and in the last octet
      // of a longer one.
      {"special in the middle of three", commonName(tlv(der::kUtf8String, text("a;b"))), nullptr},
      {"special last of two", commonName(tlv(der::kUtf8String, text("a<"))), nullptr},
      {"special last of seven", commonName(tlv(der::kUtf8String, text("abcdef>"))), nullptr},
      {"special last of nine", commonName(tlv(der::kUtf8String, text("abcdefgh+"))), nullptr},
      {"control last of nine", commonName(tlv(der::kIa5String, text("abcdefgh\x7f"))), nullptr},
      {"plain RDN, then one to escape",
       cat({commonName(tlv(der::kUtf8String, text("plain"))), commonName(tlv(der::kUtf8String, text("a\"b")))}),
       "CN=a\\\"b,CN=plain"},
      {"IA5String email", set({attribute("1.2.840.113549.1.9.1", tlv(der::kIa5String, text("a@b;c")))}), nullptr},
      {"NumericString", commonName(tlv(der::kNumericString, text("0123 4"))), nullptr},
      {"TeletexString high bytes as Latin-1", commonName(tlv(der::kTeletexString, hex("63 61 66 e9 ff"))), nullptr},
      // OpenSSL leaves C1 controls raw; a terminal may act on them.
      {"TeletexString C1 control", commonName(tlv(der::kTeletexString, hex("61 9b 62"))), "CN=a\\C2\\9Bb"},
      {"UTF8String C1 control", commonName(tlv(der::kUtf8String, hex("c2 85 c2 a0"))), "CN=\\C2\\85\xc2\xa0"},
      {"BMPString", commonName(tlv(der::kBmpString, hex("00 23 03 b1 4e 2d 00 20"))), nullptr},
      // OpenSSL reads UCS-2 only; the pair is one character.
      {"BMPString surrogate pair", commonName(tlv(der::kBmpString, hex("d8 3d de 00"))), "CN=\xf0\x9f\x98\x80"},
      {"BMPString lone surrogate", commonName(tlv(der::kBmpString, hex("00 41 d8 00 00 42"))), "CN=A\\ED\\A0\\80B"},
      {"BMPString odd octet", commonName(tlv(der::kBmpString, hex("00 41 42"))), "CN=A\\42"},
      // The parser refuses these; the text stays valid UTF-8 all the same.
      {"UTF8String invalid", commonName(tlv(der::kUtf8String, hex("41 e9 c3 28 ed a0 80"))),
       "CN=A\\E9\\C3(\\ED\\A0\\80"},
      {"UniversalString", commonName(tlv(der::kUniversalString, hex("00 00 00 41"))), "CN=#1C0400000041"},
      {"unknown attribute", set({attribute("1.2.3.4", tlv(der::kUtf8String, text("abc")))}), nullptr},
      {"large arcs", set({attribute("2.999.18446744073709551615", tlv(der::kUtf8String, text("x")))}), nullptr},
      // OpenSSL writes such an arc in decimal, which no registered attribute needs.
      {"an arc beyond 64 bits",
       set({seq({tlv(der::kOid, hex("2a 82 80 80 80 80 80 80 80 80 80 01")), tlv(der::kUtf8String, text("x"))})}),
       "#2A8280808080808080808001=#0C0178"},
      {"multi-valued RDNs, last first",
       cat({commonName(tlv(der::kUtf8String, text("first"))),
            set({attribute("2.5.4.3", tlv(der::kUtf8String, text("a"))),
                 attribute("2.5.4.10", tlv(der::kUtf8String, text("b"))),
                 attribute("2.5.4.11", tlv(der::kUtf8String, text("c")))})}),
       nullptr},
      {"malformed layout", hex("31 03 30 01 06"), "#3103300106"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    std::string written;
    const NameTextNotes notes = appendNameText(written, dertest::input(row.name));
    // A plain text is one that label quoting leaves as it is.
    if (notes.plain) {
      for (const char c : written) EXPECT_TRUE(c >= 0x20 && c < 0x7f && c != '"' && c != '\\') << written;
    }
    if (row.expected != nullptr) {
      EXPECT_EQ(written, row.expected);
    } else {
      EXPECT_EQ(written, opensslNameText(row.name));
    }
    EXPECT_TRUE(isValidUtf8(der::Input(written)));
  }
}

// However long a name, its text is at most the bound, cut where a character
// or an escape ends and marked; what comes before the cut is as it would be.
TEST(NameText, BoundedAtACharacterBoundary) {
  const std::string greek = "\xce\xb1";  // two octets
  std::string manyGreek;
  for (int i = 0; i < 32768; ++i) manyGreek += greek;
  Bytes manyRdns;
  for (int i = 0; i < 6000; ++i) {
    std::string value = "n";
    value += std::to_string(i);
    const Bytes rdn = commonName(tlv(der::kUtf8String, text(value)));
    manyRdns.insert(manyRdns.end(), rdn.begin(), rdn.end());
  }
  std::string manyEscapes(65536, ',');
  struct Row {
    const char* label;
    Bytes name;
    std::string start;  // what the text starts with
  };
  const Row rows[] = {
      {"64 KiB value of two-octet characters", commonName(tlv(der::kUtf8String, text(manyGreek))), "CN=" + greek},
      {"64 KiB of escapes", commonName(tlv(der::kUtf8String, text(manyEscapes))), "CN=\\,\\,"},
      {"6000 RDNs", manyRdns, "CN=n5999,CN=n5998,"},
      {"64 KiB unknown attribute",
       set({attribute("1.2.3.4", tlv(der::kOctetString, Bytes(65536, 0xab)))}), "1.2.3.4=#0483010000ABAB"},
      {"64 KiB BMPString", commonName(tlv(der::kBmpString, Bytes(65536, 0x4e))), "CN=\xe4\xb9\x8e"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    std::string written = "prefix ";
    appendNameText(written, dertest::input(row.name));
    ASSERT_EQ(written.compare(0, 7, "prefix "), 0);
    written.erase(0, 7);
    EXPECT_LE(written.size(), kMaxIdentityTextBytes);
    EXPECT_GE(written.size(), kMaxIdentityTextBytes - 3);
    EXPECT_EQ(written.substr(0, row.start.size()), row.start);
    EXPECT_TRUE(written.ends_with("...")) << written;
    EXPECT_TRUE(isValidUtf8(der::Input(written)));
    // No escape cut in two: the mark follows a whole "\," or other piece.
    EXPECT_FALSE(written.ends_with("\\...")) << written;
  }
  // A text that just fits keeps all of itself, with no mark.
  const std::string fits(kMaxIdentityTextBytes - 3, 'x');
  EXPECT_EQ(nameText(commonName(tlv(der::kUtf8String, text(fits)))), "CN=" + fits);
  EXPECT_EQ(nameText(commonName(tlv(der::kUtf8String, text(fits + "y")))), "CN=" + fits.substr(0, 250) + "...");
}

// What the text had to do, for the launcher's log line: cut it, or escape
// octets that are no character; and whether it is plain.
TEST(NameText, SaysWhatItDid) {
  struct Row {
    const char* label;
    Bytes name;
    NameTextNotes expected;
  };
  const Row rows[] = {
      {"plain UTF8String", commonName(tlv(der::kUtf8String, text("host.example"))), {false, false, true}},
      {"plain PrintableString", commonName(tlv(der::kPrintableString, text("Example CA 1"))), {false, false, true}},
      {"plain BMPString", commonName(tlv(der::kBmpString, hex("00 41 00 42"))), {false, false, true}},
      {"inner space and number sign", commonName(tlv(der::kIa5String, text("a #b"))), {false, false, true}},
      {"escaped special", commonName(tlv(der::kUtf8String, text("a,b"))), {false, false, false}},
      {"leading number sign", commonName(tlv(der::kUtf8String, text("#a"))), {false, false, false}},
      {"trailing space", commonName(tlv(der::kUtf8String, text("a "))), {false, false, false}},
      {"quote", commonName(tlv(der::kUtf8String, text("a\"b"))), {false, false, false}},
      {"UTF-8 letters", commonName(tlv(der::kUtf8String, text("caf\xc3\xa9"))), {false, false, false}},
      {"Latin-1 letter", commonName(tlv(der::kTeletexString, hex("63 e9"))), {false, false, false}},
      {"unknown attribute", set({attribute("1.2.3.4", tlv(der::kUtf8String, text("abc")))}), {false, false, true}},
      {"line feed", commonName(tlv(der::kUtf8String, text("a\nb"))), {false, true, false}},
      {"invalid UTF-8", commonName(tlv(der::kUtf8String, hex("41 e9"))), {false, true, false}},
      {"C1 control", commonName(tlv(der::kTeletexString, hex("61 9b"))), {false, true, false}},
      {"lone surrogate", commonName(tlv(der::kBmpString, hex("d8 00"))), {false, true, false}},
      {"64 KiB", commonName(tlv(der::kUtf8String, text(std::string(65536, 'x')))), {true, false, true}},
      {"64 KiB of escapes", commonName(tlv(der::kUtf8String, Bytes(65536, 0x01))), {true, true, false}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.label);
    std::string written;
    const NameTextNotes notes = appendNameText(written, dertest::input(row.name));
    EXPECT_EQ(notes.cut, row.expected.cut);
    EXPECT_EQ(notes.notText, row.expected.notText);
    EXPECT_EQ(notes.plain, row.expected.plain);
  }
}

TEST(SerialText, HexadecimalAndBounded) {
  std::string pairs;
  for (int i = 0; i < 126; ++i) pairs += "AB";
  struct Row {
    Bytes contents;
    std::string expected;
  };
  const Row rows[] = {
      {hex("00"), "00"},
      {hex("01"), "01"},
      {hex("00 80"), "80"},
      {hex("7f ff"), "7FFF"},
      // Pairs whole: 252 digits and the mark.
      {Bytes(200, 0xab), pairs + "..."},
  };
  for (const Row& row : rows) {
    std::string out;
    appendSerialText(out, dertest::input(row.contents));
    EXPECT_EQ(out, row.expected);
  }
}

}  // namespace

}  // namespace x509
