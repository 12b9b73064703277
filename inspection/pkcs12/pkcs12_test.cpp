/*
 * Checks the keystore reader against files written by OpenSSL and keytool, and against hand-built
 * bytes that it must refuse. All tests share one Keystores fixture, which supplies the files, the
 * certificates in them and their expected dates. Successful readings go through expectReads, which
 * compares names and contents and has the X.509 parser and the openssl program each read the
 * expiry date. Refusals mostly go through expectRefused, which wants the exact error text, so a
 * change of wording in the reader shows up here.
 */
#include "inspection/pkcs12/pkcs12.h"

#include <gtest/gtest.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "inspection/der/der.h"
#include "inspection/pkcs12/keystore_testing.h"
#include "inspection/testing/der_builder.h"
#include "inspection/x509/certificate.h"
#include "tests/scratch_directory.h"

namespace {

using dertest::Bytes;
using p12test::Keystores;

// Over text that outlives the reading: a literal or a constant.
pkcs12::Passphrase passphrase(std::string_view text) {
  // The span only points at the text. The true marks the passphrase as given even when it is "",
  // which is what separates an empty passphrase file from none at all in the error messages.
  return {std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()), true};
}
// No bytes and not given. When the MAC does not verify, the error then also says that the empty
// passphrase was tried.
const pkcs12::Passphrase kNone{};

// What OpenSSL says of a certificate's notAfter, from its DER.
std::optional<int64_t> openSslNotAfter(const ScratchDirectory& scratch, std::span<const uint8_t> der) {
  // The same file name is used for every certificate and overwritten each time, so the file has to
  // be written before the command below runs and its result is used before the next call.
  const std::string path = scratch / "read.der";
  writeFile(path, std::string(reinterpret_cast<const char*>(der.data()), der.size()));
  const std::string out = p12test::output("openssl x509 -inform DER -in " + path +
                                          " -noout -enddate -dateopt iso_8601");
  tm parts{};
  // notAfter=2027-01-30 04:46:32Z
  if (sscanf(out.c_str(), "notAfter=%d-%d-%d %d:%d:%d", &parts.tm_year, &parts.tm_mon, &parts.tm_mday,
             &parts.tm_hour, &parts.tm_min, &parts.tm_sec) != 6) {
    // If openssl fails or prints another format, fewer than six numbers are read. The empty result
    // equals no real date, so the comparison in expectReads fails instead of passing unnoticed.
    return std::nullopt;
  }
  // A tm counts years from 1900 and months from 0, so 2027-01 becomes 127 and 0. timegm takes the
  // fields as UTC, as the Z in the output says; mktime would shift them by the machine's time
  // zone.
  parts.tm_year -= 1900;
  parts.tm_mon -= 1;
  return timegm(&parts);
}

// One row of the table of readable keystores. The order of the certificates does not matter, as
// expectReads looks them up by name. The passphrase does not own its bytes, so they must outlive
// the row.
struct Expected {
  std::string file;
  pkcs12::Passphrase passphrase;
  // The certificates, by the fixture's name, with the friendlyName each must have.
  std::vector<std::pair<std::string, std::string>> certificates;
};

class Pkcs12Read : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite, so the keystores are made once and not for each
  // test.
  static void SetUpTestSuite() { keystores_ = new Keystores(); }
  static void TearDownTestSuite() {
    delete keystores_;
    keystores_ = nullptr;
  }

  // Valid only between SetUpTestSuite and TearDownTestSuite, as the pointer is null otherwise. The
  // const keeps one test from changing what the next one sees.
  static const Keystores& keystores() { return *keystores_; }

  // Reads the file and checks that each certificate is found once, with its
  // name, and that the X.509 parser's notAfter of it is OpenSSL's.
  static void expectReads(const Expected& expected) {
    SCOPED_TRACE(expected.file);
    const Bytes file = keystores().bytes(expected.file);
    // Stops at a fixture file that came back empty, which would otherwise look like a refusal by
    // the reader.
    ASSERT_FALSE(file.empty());
    // Must live as long as the reading, because the DER of a decrypted or joined certificate lies
    // in these buffers and is used to the end of the loop.
    pkcs12::Scratch scratch;
    const pkcs12::ContainerReading reading = pkcs12::readPkcs12(file, expected.passphrase, scratch);
    // A failed ASSERT returns from this helper only, so the test goes on with the next row of its
    // table.
    ASSERT_EQ(reading.error, "");
    // Equal counts together with the erase below prove a one-to-one match. If three are expected
    // and leaf comes twice, the second leaf is no longer in the map and fails, so a missing ca2
    // cannot hide behind it.
    ASSERT_EQ(reading.certificates.size(), expected.certificates.size());
    std::map<std::string, std::string> names;
    for (const auto& [certificate, name] : expected.certificates) names[certificate] = name;
    for (const pkcs12::ContainedCertificate& found : reading.certificates) {
      const std::string which = keystores().certificateNamed(found.der);
      ASSERT_NE(which, "") << "a certificate that is none of the fixture's";
      ASSERT_EQ(names.count(which), 1u) << which << " found twice or not expected";
      EXPECT_EQ(found.name, names[which]) << which;
      names.erase(which);
      x509::Certificate parsed;
      ASSERT_TRUE(x509::parseCertificate(found.der, parsed)) << which;
      const int64_t notAfter = parsed.notAfter;
      // The parsed date is held against two sources: openssl reading the very bytes that were
      // found, and the date the fixture has for that certificate.
      EXPECT_EQ(std::optional<int64_t>(notAfter), openSslNotAfter(keystores().scratch(), found.der)) << which;
      EXPECT_EQ(notAfter, keystores().notAfter(which)) << which;
    }
  }

  // Wants the whole message to match and no certificates beside it, so a refusal for some other
  // reason fails the test too.
  static void expectRefused(const Bytes& file, const pkcs12::Passphrase& phrase, const std::string& error) {
    pkcs12::Scratch scratch;
    const pkcs12::ContainerReading reading = pkcs12::readPkcs12(file, phrase, scratch);
    EXPECT_TRUE(reading.certificates.empty());
    EXPECT_EQ(reading.error, error);
  }

  // Static because the suite's set-up and tear-down are static, and shared by all tests of the
  // class.
  static Keystores* keystores_;
};
Keystores* Pkcs12Read::keystores_ = nullptr;

const std::string_view kPass = p12test::kPassphrase;
// The bytes c3 bc are the UTF-8 of a u with two dots, so a wrong conversion from BMPString shows
// in the leaf's name. The escape ends before the r only because r is no hex digit; a letter from a
// to f there would be taken into it.
const std::vector<std::pair<std::string, std::string>> kOpenSslSet = {
    {"leaf", "Z\xc3\xbcrich leaf"}, {"ca1", "ca-one"}, {"ca2", "ca-two"}};

// Each row has to give exactly its certificates. The plain keystore accepts "anything" because it
// has neither a MAC to verify nor a safe to decrypt, so the passphrase is never put to the test.
TEST_F(Pkcs12Read, ReadsWhatTheToolsWrite) {
  const Expected table[] = {
      // OpenSSL 3's default: PBES2, PBKDF2-HMAC-SHA256, AES-256-CBC, MAC HMAC-SHA256.
      {"openssl-default.p12", passphrase(kPass), kOpenSslSet},
      // -legacy: pbeWithSHAAnd40BitRC2-CBC for the certificates, 3DES for the key, MAC HMAC-SHA1.
      {"openssl-legacy.p12", passphrase(kPass), kOpenSslSet},
      {"openssl-3des.p12", passphrase(kPass), kOpenSslSet},
      {"openssl-rc2-128.p12", passphrase(kPass), kOpenSslSet},
      {"openssl-2key-3des.p12", passphrase(kPass), kOpenSslSet},
      {"openssl-aes128-sha512.p12", passphrase(kPass), kOpenSslSet},
      {"openssl-pbes2-3des.p12", passphrase(kPass), kOpenSslSet},
      // No MAC, no encryption: read without a passphrase, and with one.
      {"openssl-plain.p12", kNone, kOpenSslSet},
      {"openssl-plain.p12", passphrase("anything"), kOpenSslSet},
      // No MAC, certificates encrypted.
      {"openssl-nomac.p12", passphrase(kPass), kOpenSslSet},
      // The empty password, as -passout pass: writes it, with no passphrase
      // file and with an empty one.
      {"openssl-empty.p12", kNone, kOpenSslSet},
      {"openssl-empty.p12", passphrase(""), kOpenSslSet},
      {"openssl-empty-legacy.p12", kNone, kOpenSslSet},
      {"openssl-empty-legacy-nomac.p12", kNone, kOpenSslSet},
      {"openssl-null.p12", kNone, {{"leaf", "null password"}}},
      {"openssl-null-nomac.p12", kNone, {{"leaf", "null password"}}},
      {"openssl-null-nomac.p12", passphrase(""), {{"leaf", "null password"}}},
      {"java-empty.p12", kNone, {{"ca1", "empty one"}}},
      // A passphrase beyond ASCII: UTF-8 for PBKDF2, BMPString for the MAC and RC2.
      {"openssl-unicode.p12", passphrase(p12test::kUnicodePassphrase), kOpenSslSet},
      {"openssl-unicode-legacy.p12", passphrase(p12test::kUnicodePassphrase), kOpenSslSet},
      // Without names.
      {"openssl-unnamed.p12", passphrase(kPass), {{"leaf", ""}, {"ca1", ""}}},
      // Java 17's keytool: a key entry, a truststore (whose bags carry
      // Java's trusted-key-usage attribute), one without MAC or encryption,
      // and one in the legacy algorithms.
      {"keytool-keypair.p12", passphrase(kPass), {{"java", "server"}}},
      {"keytool-truststore.p12", passphrase(kPass), {{"ca1", "ca1"}, {"ca2", "kafka ca"}}},
      {"keytool-truststore-plain.p12", kNone, {{"ca1", "ca1"}, {"ca2", "kafka ca"}}},
      {"keytool-truststore-legacy.p12", passphrase(kPass), {{"ca1", "ca1"}, {"ca2", "kafka ca"}}},
      // BER as Windows and Java write it: indefinite lengths and constructed
      // OCTET STRINGs, outside the MAC, and all through a plain keystore.
      {"ber-outer-default.p12", passphrase(kPass), kOpenSslSet},
      {"ber-outer-legacy.p12", passphrase(kPass), kOpenSslSet},
      {"ber-all-plain.p12", kNone, kOpenSslSet},
  };
  for (const Expected& expected : table) expectReads(expected);
}

// With a MAC the message is exact, because verification fails before any safe is opened. Without
// one only the beginning of the message is fixed.
TEST_F(Pkcs12Read, RefusesTheWrongPassphrase) {
  const std::string wrong(pkcs12::kWrongPassphrase);
  for (const char* file : {"openssl-default.p12", "openssl-legacy.p12", "keytool-truststore.p12"}) {
    SCOPED_TRACE(file);
    expectRefused(keystores().bytes(file), passphrase("wrong"), wrong);
    expectRefused(keystores().bytes(file), passphrase(""), wrong);
    // The same empty bytes as the line before, but not given, so the error has the extra clause.
    expectRefused(keystores().bytes(file), kNone, wrong + std::string(pkcs12::kNoPassphraseGiven));
    // Off by one character either way.
    const std::string longer = std::string(kPass) + "x";
    // The longer text is kept in a named string because the passphrase only points into it; a
    // temporary made in an earlier statement would be gone by now.
    expectRefused(keystores().bytes(file), passphrase(longer), wrong);
    // Leaves out the first character, which shifts all the others.
    expectRefused(keystores().bytes(file), passphrase(kPass.substr(1)), wrong);
  }
  // The other way round: a keystore with the empty password must refuse a passphrase that is not
  // empty, so the empty forms must not serve as a fallback.
  expectRefused(keystores().bytes("openssl-empty.p12"), passphrase("x"), wrong);

  // Without a MAC the wrong passphrase shows when a safe decrypts: almost
  // always as bad padding; once in a few hundred keys the padding happens to
  // be good and the plaintext is no SafeContents.
  for (const char* file : {"openssl-nomac.p12", "openssl-empty-legacy-nomac.p12"}) {
    pkcs12::Scratch scratch;
    const pkcs12::ContainerReading reading = pkcs12::readPkcs12(keystores().bytes(file), passphrase("wrong"), scratch);
    EXPECT_TRUE(reading.certificates.empty());
    // Both possible messages, bad padding and a plaintext that is no SafeContents, begin with
    // these words, so the test does not depend on which one the random salt brings about.
    EXPECT_TRUE(reading.error.starts_with("wrong passphrase or a damaged keystore: ")) << reading.error;
  }
}

TEST_F(Pkcs12Read, ErrorsNeverShowThePassphrase) {
  const std::string secret = "SeCrEt-passphrase-42";
  const std::vector<std::string> files = {"openssl-default.p12", "openssl-nomac.p12", "openssl-legacy.p12"};
  for (const std::string& name : files) {
    Bytes file = keystores().bytes(name);
    // The whole file leads to the refusal of the passphrase, while half of it and its first 40
    // bytes stop at the parsing, so messages from both stages are looked at.
    for (size_t cut : {file.size(), file.size() / 2, size_t{40}}) {
      pkcs12::Scratch scratch;
      const auto reading = pkcs12::readPkcs12(std::span(file).first(cut), passphrase(secret), scratch);
      EXPECT_EQ(reading.error.find(secret), std::string::npos) << reading.error;
      // Also catches a message that holds only the start of the passphrase.
      EXPECT_EQ(reading.error.find("SeCrEt"), std::string::npos) << reading.error;
    }
  }
}

TEST_F(Pkcs12Read, RefusesATruncatedFileAtEveryLength) {
  for (const char* name : {"openssl-default.p12", "openssl-plain.p12", "ber-outer-legacy.p12", "ber-all-plain.p12"}) {
    SCOPED_TRACE(name);
    const Bytes file = keystores().bytes(name);
    // Runs from 0 to one byte short of the whole, so every prefix is tried and the complete file
    // is not. The wording is left open here because it varies: a cut of 0 gives "the file is
    // empty".
    for (size_t cut = 0; cut < file.size(); ++cut) {
      pkcs12::Scratch scratch;
      const auto reading = pkcs12::readPkcs12(std::span(file).first(cut), passphrase(kPass), scratch);
      ASSERT_TRUE(reading.certificates.empty()) << cut;
      ASSERT_FALSE(reading.error.empty()) << cut;
      ASSERT_EQ(reading.error.find('\n'), std::string::npos);
    }
    pkcs12::Scratch scratch;
    // Half a file is long enough for the outer header and short of its end, so here the exact
    // words are required, for definite and indefinite lengths alike.
    EXPECT_EQ(pkcs12::readPkcs12(std::span(file).first(file.size() / 2), passphrase(kPass), scratch).error,
              "truncated: the file ends inside the keystore (the PFX), before the end its length gives");
  }
}

// Hand-made keystores around real certificates, each refused for one reason
// before it costs time or memory.
TEST_F(Pkcs12Read, RefusesHostileKeystoresWithinBounds) {
  using namespace p12test;
  const Bytes certificate = keystores().certificate("ca1");
  const Bytes bag = certBag(certificate, "a");
  struct Case {
    const char* what;
    Bytes file;
    std::string error;
  };
  // A thousand indefinite-length SEQUENCEs, each closed by its two zero bytes: 4,000 well-formed
  // bytes whose only offence is their depth.
  Bytes deep;
  for (int i = 0; i < 1000; ++i) deep.insert(deep.end(), {0x30, 0x80});
  for (int i = 0; i < 1000; ++i) deep.insert(deep.end(), {0x00, 0x00});
  Bytes deepInside = {0x30, 0x80};
  for (int i = 0; i < 1000; ++i) deepInside.insert(deepInside.end(), {0x30, 0x80});
  for (int i = 0; i < 1000; ++i) deepInside.insert(deepInside.end(), {0x00, 0x00});
  // The 30 00 in place of a certificate is enough, since the reader does not parse what a
  // certificate bag holds. The refusal has to come at bag 4,097 of the 100,000.
  std::vector<Bytes> manyBags(100000, certBag(dertest::hex("30 00")));
  std::vector<Bytes> manySafes(5000, dataSafe({}));
  // The length field promises 2,147,483,647 bytes and three follow. Those three are a valid
  // version 3, so the length alone is at fault.
  Bytes pastTheEnd = dertest::hex("30 84 7f ff ff ff 02 01 03");
  Bytes nestedBags = safeContents({bag});
  // Each round adds three elements of depth, a SafeBag, its [0] and a SEQUENCE, so 40 rounds make
  // 120, well over the bound of 32.
  for (int i = 0; i < 40; ++i) nestedBags = safeContents({safeContentsBag(nestedBags)});
  // The iteration counts are picked around the limits. 20,000,000 breaks the one for a single
  // derivation, three times 9,000,000 breaks only the total, and 4,294,967,296 is 2 to the 32nd,
  // which would turn into 0 if it were cut to 32 bits.
  const Case cases[] = {
      {"a thousand nested indefinite lengths", deep,
       "the keystore is damaged: the PFX nests elements more than 32 deep"},
      {"the same inside the PFX", deepInside, "the keystore is damaged: the PFX nests elements more than 32 deep"},
      {"100,000 bags", pfx({dataSafe(manyBags)}), "the keystore has more than 4,096 bags"},
      {"5,000 safes", pfx(manySafes), "the keystore has more than 4,096 safes"},
      {"safeContentsBags nested 40 deep", pfx({dataSafeOf(nestedBags)}),
       "the keystore is damaged: a safeContentsBag nests elements more than 32 deep"},
      {"a length past the end", pastTheEnd,
       "truncated: the file ends inside the keystore (the PFX), before the end its length gives"},
      {"a MAC of 20,000,000 iterations", pfx({dataSafe({bag})}, sha1Mac(20000000)),
       "the key derivation asks for 20,000,000 iterations, more than 10,000,000"},
      {"PBES2 of 4,294,967,296 iterations", pfx({pbes2Safe(4294967296)}),
       "the key derivation asks for 4,294,967,296 iterations, more than 10,000,000"},
      {"three derivations of 9,000,000 iterations", pfx({pbes2Safe(9000000), pbes2Safe(9000000)}, sha1Mac(9000000)),
       "the key derivations of this keystore ask for more than 20,000,000 iterations in all"},
      {"an iteration count of 0", pfx({dataSafe({bag})}, sha1Mac(0)),
       "the keystore is damaged: a key derivation's iteration count is not a positive INTEGER"},
      {"bytes after the keystore", dertest::cat({pfx({dataSafe({bag})}), dertest::hex("00")}),
       "the file has 1 byte after the keystore's end"},
      {"public-key integrity", pfxOfType("1.2.840.113549.1.7.2"),
       "the keystore is in public-key integrity mode (signedData), which this reader does not verify"},
      {"only keys", pfx({dataSafe({keyBag()})}), "the keystore holds no certificate, only 1 other bag (1 key)"},
      {"PEM text", dertest::text("-----BEGIN PKCS12-----\nMIIK\n-----END PKCS12-----\n"),
       "the file is PEM text, not a binary PKCS#12 keystore"},
      {"a certificate", certificate, "the file is not a PKCS#12 keystore: its SEQUENCE does not start with a version"},
      {"version 2", dertest::seq({dertest::integer(2)}),
       "the file is not a PKCS#12 keystore of version 3 (the PFX's version is not 3)"},
      {"empty", {}, "the file is empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    expectRefused(c.file, kNone, c.error);
  }
  // Nested within the bound (each level is three elements deep) is read.
  Bytes allowed = safeContents({bag});
  // Six rounds add 18 elements, which leaves room for the layers of the PFX around them. This
  // shows that the bound does not refuse modest nesting.
  for (int i = 0; i < 6; ++i) allowed = safeContents({safeContentsBag(allowed)});
  pkcs12::Scratch scratch;
  const auto reading = pkcs12::readPkcs12(pfx({dataSafeOf(allowed)}), kNone, scratch);
  EXPECT_EQ(reading.error, "");
  // An ASSERT, because the next line reads element 0.
  ASSERT_EQ(reading.certificates.size(), 1u);
  EXPECT_EQ(reading.certificates[0].name, "a");

  // Joined strings and decrypted safes count against one budget.
  pkcs12::Limits small;
  small.maxScratchBytes = 1000;
  pkcs12::Scratch bounded;
  // The plain file spends the budget on joining constructed strings and the other on decryption,
  // and both have to end in the same message.
  for (const char* file : {"ber-all-plain.p12", "openssl-default.p12"}) {
    EXPECT_EQ(pkcs12::readPkcs12(keystores().bytes(file), passphrase(kPass), bounded, small).error,
              "the keystore's decrypted and joined contents come to more than 1,000 bytes")
        << file;
  }

  // The shift binds tighter than the |, so this is 16,777,216 with the lowest bit set: one byte
  // over the limit. The size is checked before anything is parsed, so the filling does not matter.
  Bytes huge(size_t{16} << 20 | 1, 0x30);
  expectRefused(huge, kNone, "the file is 16,777,217 bytes, more than 16,777,216");
}

}  // namespace
