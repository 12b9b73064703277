#include "inspection/jks/jks.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <stdlib.h>

#include <algorithm>
#include <ctime>
#include <string>
#include <tuple>
#include <vector>

#include "inspection/testing/tool_fixtures.h"
#include "inspection/testing/tool_run.h"
#include "inspection/x509/certificate.h"
#include "tests/scratch_directory.h"

namespace {

using Bytes = std::vector<uint8_t>;
using tooltest::mustRun;

constexpr const char* kPassphrase = "changeit-\xc3\xa9";  // with a non-ASCII character, as UTF-8

std::span<const uint8_t> bytesOf(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

jks::Passphrase given(std::string_view text) { return {true, bytesOf(text)}; }

// One certificate as keytool reports it: alias, place, DER, notAfter.
using Listed = std::tuple<std::string, uint32_t, Bytes, int64_t>;

// keytool -list -rfc and -v of a keystore: every certificate with its alias,
// its place in a key entry's chain (0 for a trusted entry) and its notAfter.
std::vector<Listed> keytoolList(const std::string& path, const std::string& type) {
  const std::vector<std::string> base = {"keytool", "-list", "-keystore", path, "-storetype", type, "-storepass",
                                         kPassphrase};
  std::vector<std::string> rfc = base;
  rfc.push_back("-rfc");
  std::vector<std::string> verbose = base;
  verbose.push_back("-v");
  const std::string rfcText = mustRun(rfc);
  const std::string verboseText = mustRun(verbose);
  std::vector<Listed> listed;
  const std::string marker = "Alias name: ";
  for (size_t at = rfcText.find(marker), v = verboseText.find(marker); at != std::string::npos;
       at = rfcText.find(marker, at + 1), v = verboseText.find(marker, v + 1)) {
    const size_t next = rfcText.find(marker, at + 1);
    const std::string section = rfcText.substr(at, next == std::string::npos ? std::string::npos : next - at);
    const std::string alias = section.substr(marker.size(), section.find('\n') - marker.size());
    const bool trusted = section.find("trustedCertEntry") != std::string::npos;
    const std::vector<Bytes> ders = tooltest::pemBodies(section, "CERTIFICATE");
    size_t until = v;
    for (size_t i = 0; i < ders.size(); ++i) {
      until = verboseText.find("until: ", until) + 7;
      std::tm tm{};
      strptime(verboseText.c_str() + until, "%a %b %d %H:%M:%S UTC %Y", &tm);
      listed.emplace_back(alias, trusted ? 0 : static_cast<uint32_t>(i + 1), ders[i], timegm(&tm));
    }
  }
  std::sort(listed.begin(), listed.end());
  return listed;
}

std::vector<Listed> readerList(const jks::KeystoreReading& reading) {
  std::vector<Listed> listed;
  for (const jks::KeystoreCertificate& certificate : reading.certificates) {
    x509::Certificate parsed;
    EXPECT_TRUE(x509::parseCertificate(certificate.der, parsed));
    const int64_t notAfter = parsed.notAfter;
    listed.emplace_back(certificate.name, certificate.position, Bytes(certificate.der.begin(), certificate.der.end()),
                        notAfter);
  }
  std::sort(listed.begin(), listed.end());
  return listed;
}

// Keystores that keytool makes, once per binary.
class JksTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    // keytool's dates in UTC, its aliases in UTF-8.
    setenv("TZ", "UTC", 1);
    setenv("LANG", "C.UTF-8", 1);
    scratch = new ScratchDirectory();
    const std::string dir = scratch->path();
    for (const char* type : {"JKS", "JCEKS"}) {
      const std::string store = trust(type);
      for (const char* name : {"Root-A", "zertifikat-\xc3\xa9", "\xf0\x9f\x98\x80-smile"}) {
        const tooltest::MadeCertificate made = tooltest::makeCertificate(dir, name, 50 + static_cast<int>(store.size()));
        keytool({"-importcert", "-noprompt", "-storetype", type, "-keystore", store, "-alias", name, "-file",
                 made.pemPath});
      }
    }
    // A key entry whose chain is its certificate and the CA's that signed it.
    const std::string keys = dir + "/keys.jks";
    keytool({"-genkeypair", "-storetype", "JKS", "-keystore", keys, "-keypass", kPassphrase, "-alias", "ca",
             "-keyalg", "EC", "-dname", "CN=ca", "-validity", "400", "-ext", "bc:c"});
    keytool({"-genkeypair", "-storetype", "JKS", "-keystore", keys, "-keypass", kPassphrase, "-alias", "server",
             "-keyalg", "EC", "-dname", "CN=server", "-validity", "100"});
    keytool({"-certreq", "-storetype", "JKS", "-keystore", keys, "-alias", "server", "-file", dir + "/server.csr"});
    keytool({"-gencert", "-storetype", "JKS", "-keystore", keys, "-alias", "ca", "-infile", dir + "/server.csr",
             "-outfile", dir + "/server.crt", "-validity", "50"});
    keytool({"-importcert", "-noprompt", "-storetype", "JKS", "-keystore", keys, "-alias", "server", "-file",
             dir + "/server.crt"});
    // A JCEKS keystore with only a secret key, whose own password Java wants in ASCII.
    keytool({"-genseckey", "-storetype", "JCEKS", "-keystore", dir + "/secret.jceks", "-keypass", "ascii-only",
             "-alias", "aes", "-keyalg", "AES", "-keysize", "128"});
  }
  static void TearDownTestSuite() { delete scratch; }

  static void keytool(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "keytool");
    arguments.insert(arguments.end(), {"-storepass", kPassphrase});
    mustRun(arguments);
  }
  static std::string trust(const std::string& type) { return *scratch / ("trust." + type); }

  static ScratchDirectory* scratch;
};

ScratchDirectory* JksTest::scratch = nullptr;

// What keytool writes reads as keytool lists it: every certificate with its
// alias, place and notAfter, with or without the passphrase.
TEST_F(JksTest, ReadsWhatKeytoolListsWithAndWithoutThePassphrase) {
  struct Case {
    std::string path;
    const char* type;
    jks::Flavour flavour;
    size_t certificates;
  } cases[] = {
      {trust("JKS"), "JKS", jks::Flavour::kJks, 3},
      {trust("JCEKS"), "JCEKS", jks::Flavour::kJceks, 3},
      {*scratch / "keys.jks", "JKS", jks::Flavour::kJks, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const Bytes file = tooltest::readBytes(c.path);
    const std::vector<Listed> expected = keytoolList(c.path, c.type);
    ASSERT_EQ(expected.size(), c.certificates);
    for (const bool withPassphrase : {false, true}) {
      const jks::KeystoreReading reading =
          jks::readKeystore(file, withPassphrase ? given(kPassphrase) : jks::Passphrase{});
      ASSERT_EQ(reading.error, "");
      EXPECT_EQ(reading.flavour, c.flavour);
      EXPECT_EQ(reading.version, 2u);
      EXPECT_EQ(reading.digestChecked, withPassphrase);
      EXPECT_EQ(readerList(reading), expected);
    }
  }
  const jks::KeystoreReading keys = jks::readKeystore(tooltest::readBytes(*scratch / "keys.jks"), {});
  EXPECT_EQ(keys.privateKeys, 2u);
}

TEST_F(JksTest, WrongPassphraseReadsNothingAndNeverShowsIt) {
  const Bytes file = tooltest::readBytes(trust("JKS"));
  for (const std::string_view wrong : {std::string_view("changeit"), std::string_view(""),
                                       std::string_view("\xff\xfe not UTF-8")}) {
    const jks::KeystoreReading reading = jks::readKeystore(file, given(wrong));
    EXPECT_TRUE(reading.certificates.empty());
    EXPECT_FALSE(reading.digestChecked);
    if (!wrong.empty()) {
      EXPECT_EQ(reading.error.find(wrong), std::string::npos);
    }
  }
  EXPECT_EQ(jks::readKeystore(file, given("changeit")).error,
            "wrong passphrase (the keystore's integrity digest does not verify)");
}

// A keystore written by hand as DataOutputStream writes one, with the
// digest Java computes.
class Writer {
 public:
  explicit Writer(uint32_t magic = 0xfeedfeed, uint32_t version = 2) {
    u32(magic);
    u32(version);
  }
  Writer& u32(uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) bytes_.push_back(static_cast<uint8_t>(value >> shift));
    return *this;
  }
  Writer& raw(const Bytes& more) {
    bytes_.insert(bytes_.end(), more.begin(), more.end());
    return *this;
  }
  Writer& utf(const Bytes& modified) {
    bytes_.push_back(static_cast<uint8_t>(modified.size() >> 8));
    bytes_.push_back(static_cast<uint8_t>(modified.size()));
    return raw(modified);
  }
  Writer& trusted(const Bytes& alias, const Bytes& der) {
    u32(2).utf(alias).raw(Bytes(8, 0)).utf({'X', '.', '5', '0', '9'}).u32(static_cast<uint32_t>(der.size()));
    return raw(der);
  }
  // The SHA-1 of the passphrase in UTF-16BE (ASCII here), the whitener and
  // everything so far.
  Bytes finish(std::string_view passphrase = "pass") const {
    Bytes input;
    for (char c : passphrase) input.insert(input.end(), {0, static_cast<uint8_t>(c)});
    for (char c : std::string_view("Mighty Aphrodite")) input.push_back(static_cast<uint8_t>(c));
    input.insert(input.end(), bytes_.begin(), bytes_.end());
    Bytes out = bytes_;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(input.data(), input.size(), digest, &size, EVP_sha1(), nullptr);
    out.insert(out.end(), digest, digest + size);
    return out;
  }

 private:
  Bytes bytes_;
};

Bytes ascii(std::string_view text) { return {text.begin(), text.end()}; }

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

TEST_F(JksTest, DecodesModifiedUtf8Aliases) {
  const Bytes der = {0x30, 0x00};
  struct Case {
    Bytes alias;
    std::string utf8;
  } cases[] = {
      {{'a', 0xc0, 0x80, 'b'}, std::string("a\0b", 3)},
      {{0xc3, 0xa9}, "\xc3\xa9"},
      {{0xed, 0xa0, 0xbd, 0xed, 0xb8, 0x80}, "\xf0\x9f\x98\x80"},  // U+1F600 as two surrogates
      {{0xed, 0xa0, 0xbd, 'x'}, "\xef\xbf\xbdx"},                  // a lone surrogate
  };
  for (const Case& c : cases) {
    const Bytes file = Writer().u32(1).trusted(c.alias, der).finish();
    const jks::KeystoreReading reading = jks::readKeystore(file, given("pass"));
    ASSERT_EQ(reading.error, "");
    ASSERT_EQ(reading.certificates.size(), 1u);
    EXPECT_EQ(reading.certificates[0].name, c.utf8);
  }
  const jks::KeystoreReading broken = jks::readKeystore(Writer().u32(1).trusted({0xf0, 0x9f, 0x98, 0x80}, der).finish(), {});
  EXPECT_NE(broken.error.find("is not Java's modified UTF-8"), std::string::npos);
}

// Version 1 writes no certificate types.
TEST_F(JksTest, ReadsVersionOne) {
  const Bytes der = {0x30, 0x00};
  Writer writer(0xfeedfeed, 1);
  writer.u32(1).u32(2).utf(ascii("old")).raw(Bytes(8, 0)).u32(2).raw(der);
  const jks::KeystoreReading reading = jks::readKeystore(writer.finish(), given("pass"));
  ASSERT_EQ(reading.error, "");
  ASSERT_EQ(reading.certificates.size(), 1u);
  EXPECT_EQ(reading.version, 1u);
}

// The secret key's serialized object has no length: its stream's grammar
// says where it ends, wherever the entry stands; as the last entry it ends
// where the digest starts.
TEST_F(JksTest, StepsOverSecretKeysWhereverTheyStand) {
  const Bytes secretOnly = tooltest::readBytes(*scratch / "secret.jceks");
  const jks::KeystoreReading alone = jks::readKeystore(secretOnly, given(kPassphrase));
  EXPECT_EQ(alone.error, "");
  EXPECT_TRUE(alone.digestChecked);
  EXPECT_EQ(alone.secretKeys, 1u);

  // Its entry, spliced after, before and between keytool's trusted entries,
  // each keystore checked by keytool itself.
  const Bytes secretEntry(secretOnly.begin() + 12, secretOnly.end() - 20);
  const Bytes trusted = tooltest::readBytes(trust("JCEKS"));
  const Bytes trustedEntries(trusted.begin() + 12, trusted.end() - 20);
  struct Order {
    const char* what;
    std::vector<Bytes> parts;
  } orders[] = {
      {"last", {trustedEntries, secretEntry}},
      {"first", {secretEntry, trustedEntries}},
      {"twice, then the certificates", {secretEntry, secretEntry, trustedEntries}},
  };
  for (const Order& order : orders) {
    SCOPED_TRACE(order.what);
    // Writer's digest takes ASCII passphrases only.
    Writer writer(0xcececece);
    writer.u32(static_cast<uint32_t>(3 + order.parts.size() - 1));
    for (const Bytes& part : order.parts) writer.raw(part);
    const std::string path = *scratch / "spliced.jceks";
    const Bytes file = writer.finish("ascii");
    tooltest::writeBytes(path, file);
    EXPECT_EQ(tooltest::runTool({"keytool", "-list", "-storetype", "JCEKS", "-keystore", path, "-storepass", "ascii"})
                  .status,
              0);
    const jks::KeystoreReading reading = jks::readKeystore(file, given("ascii"));
    EXPECT_EQ(reading.error, "");
    EXPECT_EQ(reading.certificates.size(), 3u);
    EXPECT_EQ(reading.secretKeys, order.parts.size() - 1);
  }
}

// Serialization streams the walk refuses, as a secret key before a trusted
// entry: each says why, quickly, however deep or long it claims to be.
TEST_F(JksTest, RefusesSerializedObjectsItCannotStepOver) {
  const Bytes der = {0x30, 0x00};
  auto before = [&](const Bytes& stream) {
    Writer writer(0xcececece);
    writer.u32(2).u32(3).utf(ascii("k")).raw(Bytes(8, 0)).raw(stream).trusted(ascii("t"), der);
    return writer.finish();
  };
  const Bytes header = {0xac, 0xed, 0x00, 0x05};
  // An object of a class X with one object field f, its value again an X
  // (a reference to X's description), a thousand deep.
  const Bytes classX = {0x72, 0x00, 0x01, 'X', 0, 0, 0, 0, 0, 0, 0, 0, 0x02, 0x00, 0x01, 'L', 0x00, 0x01, 'f',
                        0x74, 0x00, 0x03, 'L', 'X', ';', 0x78, 0x70};
  Bytes deep = cat({header, {0x73}, classX});
  for (int i = 0; i < 1000; ++i) deep.insert(deep.end(), {0x73, 0x71, 0x00, 0x7e, 0x00, 0x00});
  const Bytes unknown = cat({header, {0x73}, classX, {0x42}});
  struct Case {
    const char* what;
    Bytes stream;
    const char* says;
  } cases[] = {
      {"no stream", ascii("not java"), "its sealed key is not a Java serialization stream"},
      {"nested 1000 deep", deep, "nests more than 32 deep"},
      {"a reference to nothing", cat({header, {0x73, 0x71, 0x00, 0x7e, 0x00, 0x09}}), "refers to an object it does not hold"},
      {"an unknown element", unknown, "holds an element of an unknown kind"},
      {"no class description", cat({header, {0x73, 0x42}}), "has no class description where one belongs"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const jks::KeystoreReading reading = jks::readKeystore(before(c.stream), {});
    EXPECT_TRUE(reading.certificates.empty());
    EXPECT_NE(reading.error.find("secret key entry at byte 12 cannot be stepped over"), std::string::npos)
        << reading.error;
    EXPECT_NE(reading.error.find(c.says), std::string::npos) << reading.error;
  }
  // A stream cut short where the keystore ends, though it says another entry follows.
  Writer cut(0xcececece);
  cut.u32(2).u32(3).utf(ascii("k")).raw(Bytes(8, 0)).raw(Bytes(deep.begin(), deep.begin() + 40));
  EXPECT_NE(jks::readKeystore(cut.finish(), {}).error.find("ends inside its serialized object"), std::string::npos);
}

TEST_F(JksTest, RefusesHostileAndBrokenKeystoresInOneSentence) {
  const Bytes keytoolStore = tooltest::readBytes(trust("JKS"));
  const Bytes der = {0x30, 0x00};
  auto cut = [&](size_t size) { return Bytes(keytoolStore.begin(), keytoolStore.begin() + static_cast<long>(size)); };
  Bytes hundredThousand;
  {
    Writer writer;
    writer.u32(100000);
    for (int i = 0; i < 100000; ++i) writer.trusted(ascii("a"), der);
    hundredThousand = writer.finish();
  }
  Bytes appended = keytoolStore;
  appended.insert(appended.end() - 20, 0);
  struct Case {
    const char* what;
    Bytes file;
    const char* says;
  } cases[] = {
      {"empty", {}, "too short to be a Java keystore"},
      {"not a keystore", ascii("-----BEGIN CERTIFICATE-----\n"), "starts with neither FEEDFEED"},
      {"header only", cut(12), "truncated: the keystore ends before its header"},
      {"cut inside an entry", cut(keytoolStore.size() / 2), "truncated: the keystore ends inside"},
      {"cut before the digest", cut(keytoolStore.size() - 1), "truncated: the keystore ends inside"},
      {"a byte before the digest", appended, "1 bytes follow the keystore's last entry"},
      {"version 3", Writer(0xfeedfeed, 3).u32(0).finish(), "version is 3; only versions 1 and 2"},
      {"2^31 entries", Writer().u32(0x80000000u).finish(), "says it holds 2147483648 entries, more than 4096"},
      {"100,000 entries", hundredThousand, "says it holds 100000 entries, more than 4096"},
      {"a length past the end", Writer().u32(1).u32(2).utf(ascii("a")).raw(Bytes(8, 0)).utf(ascii("X.509"))
                                    .u32(0x7fffffff).raw(der).finish(),
       "truncated: the keystore ends inside a certificate at byte"},
      {"a negative length", Writer().u32(1).u32(1).utf(ascii("a")).raw(Bytes(8, 0)).u32(0xffffffff).finish(),
       "gives a private key's length at byte 27 as a negative number"},
      {"a chain of 2^30", Writer().u32(1).u32(1).utf(ascii("a")).raw(Bytes(8, 0)).u32(0).u32(0x40000000).finish(),
       "a certificate chain of 1073741824 certificates"},
      {"a secret key in JKS", Writer().u32(1).u32(3).utf(ascii("a")).raw(Bytes(8, 0)).finish(),
       "an entry of the unknown kind 3 at byte 12"},
      {"a type not X.509", Writer().u32(1).u32(2).utf(ascii("a")).raw(Bytes(8, 0)).utf(ascii("PGP")).u32(2).raw(der)
                               .finish(),
       "a certificate of type \"PGP\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const jks::Passphrase passphrase : {jks::Passphrase{}, given("pass")}) {
      const jks::KeystoreReading reading = jks::readKeystore(c.file, passphrase);
      EXPECT_TRUE(reading.certificates.empty());
      EXPECT_NE(reading.error.find(c.says), std::string::npos) << reading.error;
      EXPECT_EQ(reading.error.find('\n'), std::string::npos);
    }
  }
}

// 4097 certificates in fewer entries: the bound is on certificates too.
TEST_F(JksTest, BoundsTheCertificatesOfChains) {
  Writer writer;
  writer.u32(2);
  for (int entry = 0; entry < 2; ++entry) {
    writer.u32(1).utf(ascii(entry == 0 ? "a" : "b")).raw(Bytes(8, 0)).u32(0).u32(2100);
    for (int i = 0; i < 2100; ++i) writer.utf(ascii("X.509")).u32(2).raw({0x30, 0x00});
  }
  const jks::KeystoreReading reading = jks::readKeystore(writer.finish(), {});
  EXPECT_TRUE(reading.certificates.empty());
  EXPECT_NE(reading.error.find("more than 4096 certificates"), std::string::npos) << reading.error;
}

}  // namespace
