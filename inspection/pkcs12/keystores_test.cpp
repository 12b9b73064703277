// The keystores of keystore_testing.h; this file holds no tests of its own.
#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <stdio.h>
#include <time.h>

#include "inspection/der/der.h"
#include "inspection/pkcs12/keystore_testing.h"
#include "inspection/testing/der_builder.h"

namespace p12test {

namespace {

using dertest::cat;
using dertest::explicitTag;
using dertest::integer;
using dertest::null;
using dertest::octetString;
using dertest::oid;
using dertest::seq;
using dertest::tlv;

// Joins elements that are already encoded and wraps them in one SEQUENCE; an empty list gives a
// SEQUENCE without contents.
Bytes seqOf(const std::vector<Bytes>& elements) {
  Bytes contents;
  for (const Bytes& element : elements) contents.insert(contents.end(), element.begin(), element.end());
  return tlv(der::kSequence, contents);
}

// Encodes in the fewest octets, from the highest down: 2048 becomes 08 00, and 128 becomes 00 80.
Bytes unsignedInteger(uint64_t value) {
  Bytes contents;
  for (int shift = 56; shift >= 0; shift -= 8) {
    const auto octet = static_cast<uint8_t>(value >> shift);
    if (contents.empty() && octet == 0) continue;
    // An INTEGER is signed, so a first octet with its top bit set would read as negative without a
    // zero before it.
    if (contents.empty() && (octet & 0x80) != 0) contents.push_back(0);
    contents.push_back(octet);
  }
  // For 0 the loop skips all eight octets, but an INTEGER needs at least one.
  if (contents.empty()) contents.push_back(0);
  return tlv(der::kInteger, contents);
}

Bytes fileBytes(const std::string& path) {
  const std::string text = readFile(path);
  return Bytes(text.begin(), text.end());
}

// Makes one shell word of the text, spaces included. Nothing is escaped, so the text must not hold
// a single quote itself.
std::string quoted(const std::string& text) { return "'" + text + "'"; }

// A constructed OCTET STRING of segments of at most 50 bytes, indefinite.
Bytes segmented(const Bytes& value) {
  Bytes out;
  // 0x24 is the OCTET STRING tag 0x04 with the constructed bit 0x20, and the length octet 0x80
  // means indefinite.
  out.push_back(0x24);
  out.push_back(0x80);
  // A value of 120 bytes becomes segments of 50, 50 and 20; an empty one gets no segment at all.
  for (size_t at = 0; at < value.size(); at += 50) {
    const Bytes piece(value.begin() + static_cast<std::ptrdiff_t>(at),
                      value.begin() + static_cast<std::ptrdiff_t>(std::min(value.size(), at + 50)));
    const Bytes segment = tlv(der::kOctetString, piece);
    out.insert(out.end(), segment.begin(), segment.end());
  }
  // Two zero octets end the contents, as no length told where they stop.
  out.push_back(0x00);
  out.push_back(0x00);
  return out;
}

// The tag has to be a constructed one, as BER allows an indefinite length for no other, and the
// contents have to be whole encoded elements, or a reader could not find the closing zeros.
Bytes indefinite(der::Tag tag, const Bytes& contents) {
  Bytes out;
  out.reserve(contents.size() + 4);
  out.push_back(tag);
  out.push_back(0x80);
  out.insert(out.end(), contents.begin(), contents.end());
  out.push_back(0x00);
  out.push_back(0x00);
  return out;
}

// True only for one SEQUENCE that fills the input exactly. The elements inside it are not looked
// at, so this tells strings that hold structures from plain bytes by their outermost layer alone.
bool wholeSequence(der::Input contents) {
  der::Parser parser(contents);
  der::Input value;
  return parser.read(der::kSequence, value) && !parser.hasMore();
}

// In a certificate bag this identifier stands right before the [0] element that holds the
// certificate's OCTET STRING.
const Bytes kX509CertificateOid = dertest::oidContents("1.2.840.113549.1.9.22.1");

// Re-encodes the elements of one level in order and calls itself for what they contain. With
// keepStrings the OCTET STRINGs of this level are still segmented, but their values stay as they
// are. The flag is not inherited: each constructed element gets its own, from the identifier
// before it.
Bytes reencode(der::Input in, bool keepStrings) {
  Bytes out;
  der::Parser parser(in);
  Bytes lastOid;
  while (parser.hasMore()) {
    der::Tag tag = 0;
    der::Input value;
    if (!parser.readTagAndValue(tag, value)) {
      ADD_FAILURE() << "not DER";
      return out;
    }
    Bytes piece;
    const Bytes contents(value.begin(), value.end());
    if (tag == der::kOctetString) {
      // The inner structure is re-encoded first and then cut every 50 bytes, so a segment may end
      // in the middle of an inner element.
      piece = segmented(!keepStrings && wholeSequence(value) ? reencode(value, false) : contents);
    } else if ((tag & der::kConstructed) != 0) {
      // For the siblings { certificate type, [0] { OCTET STRING } } the flag is true when [0] is
      // entered, which keeps the certificate's DER, and with it its signature, intact.
      piece = indefinite(tag, reencode(value, lastOid == kX509CertificateOid));
    } else {
      piece = tlv(tag, contents);
    }
    // Kept until the next identifier at this level, so that a later sibling can be judged by it.
    if (tag == der::kOid) lastOid = contents;
    out.insert(out.end(), piece.begin(), piece.end());
  }
  return out;
}

}  // namespace

std::string output(const std::string& command) {
  std::string out;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) {
    ADD_FAILURE() << "cannot run " << command;
    return out;
  }
  char buffer[4096];
  size_t got = 0;
  while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, got);
  // This is the wait status and not the bare exit code: on Linux an exit with 1 is reported as
  // 256.
  const int status = pclose(pipe);
  if (status != 0) ADD_FAILURE() << command << " exited with " << status << ": " << out;
  return out;
}

// The order matters: the certificates come first, then the keystores made from them, then the DER
// copies and dates, and last the BER versions of finished keystores. A command that fails is
// recorded as a test failure but does not stop the rest.
Keystores::Keystores() {
  // Each command runs in a shell of its own, so each has to change to the scratch directory again.
  const std::string in = "cd " + scratch_.path() + " && ";
  const auto run = [&](const std::string& command) { output(in + command); };
  const std::string pass = quoted(kPassphrase);
  // The three lifetimes differ widely, so a mixed-up expiry date can be told from the right one.
  for (const auto& [name, days, subject] : {std::tuple{"leaf", 30, "/CN=leaf"}, std::tuple{"ca1", 400, "/CN=ca1"},
                                            std::tuple{"ca2", 3650, "/CN=kafka ca"}}) {
    run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout " + std::string(name) +
        ".key -out " + name + ".pem -days " + std::to_string(days) + " -subj '" + subject + "'");
  }
  // The order here decides which name each certificate gets below: ca1 is ca-one and ca2 is
  // ca-two.
  run("cat ca1.pem ca2.pem > cas.pem");

  // The escapes are the UTF-8 bytes of a u with two dots. A hex escape in C++ runs on over every
  // hex digit that follows, and here the r ends it.
  const std::string set = "-in leaf.pem -inkey leaf.key -certfile cas.pem -name 'Z\xc3\xbcrich leaf' "
                          "-caname ca-one -caname ca-two ";
  // Naming one provider turns off the implicit default one, so both have to be named.
  const std::string legacy = "-provider legacy -provider default ";
  const std::string export_ = "openssl pkcs12 -export " + set;
  run(export_ + "-passout pass:" + pass + " -out openssl-default.p12");
  run(export_ + "-legacy -passout pass:" + pass + " -out openssl-legacy.p12");
  run(export_ + "-certpbe PBE-SHA1-3DES -keypbe PBE-SHA1-3DES -macalg sha1 -passout pass:" + pass +
      " -out openssl-3des.p12");
  run(export_ + legacy + "-certpbe PBE-SHA1-RC2-128 -passout pass:" + pass + " -out openssl-rc2-128.p12");
  run(export_ + legacy + "-certpbe PBE-SHA1-2DES -passout pass:" + pass + " -out openssl-2key-3des.p12");
  run(export_ + "-certpbe AES-128-CBC -macalg sha512 -passout pass:" + pass + " -out openssl-aes128-sha512.p12");
  run(export_ + "-certpbe DES-EDE3-CBC -macalg sha1 -passout pass:" + pass + " -out openssl-pbes2-3des.p12");
  // Without MAC and encryption no byte is covered by a check or a cipher, which is what
  // berThroughout needs of its input further down.
  run(export_ + "-nomac -certpbe NONE -keypbe NONE -passout pass:" + pass + " -out openssl-plain.p12");
  // -nomac alone leaves the certificates unencrypted too.
  run(export_ + "-nomac -certpbe AES-256-CBC -passout pass:" + pass + " -out openssl-nomac.p12");
  run(export_ + "-passout pass: -out openssl-empty.p12");
  run(export_ + "-legacy -passout pass: -out openssl-empty-legacy.p12");
  run(export_ + "-legacy -nomac -certpbe PBE-SHA1-RC2-40 -passout pass: -out openssl-empty-legacy-nomac.p12");
  run(export_ + "-passout pass:" + quoted(kUnicodePassphrase) + " -out openssl-unicode.p12");
  run(export_ + "-legacy -passout pass:" + quoted(kUnicodePassphrase) + " -out openssl-unicode-legacy.p12");
  // This one passes neither -name nor -caname, so its certificates come without friendly names.
  run("openssl pkcs12 -export -in leaf.pem -inkey leaf.key -certfile ca1.pem -passout pass:" + pass +
      " -out openssl-unnamed.p12");

  // The empty password's other form, no bytes at all, as OpenSSL's API
  // writes for a null password: with a MAC, and without one.
  for (const auto& [file, macIterations] : {std::pair{"openssl-null.p12", 2048}, std::pair{"openssl-null-nomac.p12", -1}}) {
    FILE* keyFile = fopen((scratch_ / "leaf.key").c_str(), "r");
    FILE* certificateFile = fopen((scratch_ / "leaf.pem").c_str(), "r");
    EVP_PKEY* key = keyFile == nullptr ? nullptr : PEM_read_PrivateKey(keyFile, nullptr, nullptr, nullptr);
    X509* certificate = certificateFile == nullptr ? nullptr : PEM_read_X509(certificateFile, nullptr, nullptr, nullptr);
    // The first argument is the password, null and not "". The 2048 is the iteration count of the
    // encryption; a MAC count of -1 makes PKCS12_create leave the MAC out.
    PKCS12* keystore = PKCS12_create(nullptr, "null password", key, certificate, nullptr,
                                     NID_pbe_WithSHA1And3_Key_TripleDES_CBC, NID_pbe_WithSHA1And3_Key_TripleDES_CBC,
                                     2048, macIterations, 0);
    FILE* out = fopen((scratch_ / file).c_str(), "wb");
    // The checks run from left to right, so nothing is written unless both the keystore and the
    // output file exist.
    if (keystore == nullptr || out == nullptr || i2d_PKCS12_fp(out, keystore) != 1) ADD_FAILURE() << file;
    for (FILE* opened : {keyFile, certificateFile, out}) {
      if (opened != nullptr) fclose(opened);
    }
    PKCS12_free(keystore);
    X509_free(certificate);
    EVP_PKEY_free(key);
  }
  // Java's empty password (keytool wants six characters at least).
  writeFile(scratch_ / "Empty.java",
            "import java.io.*; import java.security.*; import java.security.cert.*;\n"
            "public class Empty { public static void main(String[] a) throws Exception {\n"
            "  KeyStore store = KeyStore.getInstance(\"PKCS12\"); store.load(null, null);\n"
            "  store.setCertificateEntry(\"empty one\", CertificateFactory.getInstance(\"X.509\")\n"
            "      .generateCertificate(new FileInputStream(a[0])));\n"
            "  try (FileOutputStream out = new FileOutputStream(a[1])) { store.store(out, new char[0]); } } }\n");
  // The java launcher compiles and runs the single source file; its arguments are the certificate
  // to read and the keystore to write.
  run("java Empty.java ca1.pem java-empty.p12");

  const std::string store = " -storetype PKCS12 -storepass " + pass + " -keystore ";
  run("keytool -genkeypair -alias server -keyalg EC -groupname secp256r1 -dname CN=server -validity 200" + store +
      "keytool-keypair.p12");
  // Exported as PEM, so that the loop over the certificates below can treat java like the openssl
  // ones.
  run("keytool -exportcert -rfc -alias server -file java.pem" + store + "keytool-keypair.p12");
  for (const auto& [options, file] :
       {std::pair{"", "keytool-truststore.p12"},
        std::pair{"-J-Dkeystore.pkcs12.certProtectionAlgorithm=NONE -J-Dkeystore.pkcs12.macAlgorithm=NONE ",
                  "keytool-truststore-plain.p12"},
        std::pair{"-J-Dkeystore.pkcs12.legacy ", "keytool-truststore-legacy.p12"}}) {
    // The first import creates the keystore and the second adds to it, so each file ends up with
    // two trusted certificates. Options starting with -J go to the Java virtual machine that
    // keytool runs in.
    run("keytool " + std::string(options) + "-importcert -noprompt -alias ca1 -file ca1.pem" + store + file);
    run("keytool " + std::string(options) + "-importcert -noprompt -alias 'kafka ca' -file ca2.pem" + store + file);
  }

  for (const char* name : {"leaf", "ca1", "ca2", "java"}) {
    const std::string pem = std::string(name) + ".pem";
    run("openssl x509 -in " + pem + " -outform DER -out " + name + ".der");
    certificates_[name] = fileBytes(scratch_ / (std::string(name) + ".der"));
    // The answer looks like "notAfter=2030-01-31 12:00:00Z". If fewer than six numbers are read,
    // no date is stored, and notAfter() gives -1 for that name.
    const std::string date = output(in + "openssl x509 -in " + pem + " -noout -enddate -dateopt iso_8601");
    tm parts{};
    if (sscanf(date.c_str(), "notAfter=%d-%d-%d %d:%d:%d", &parts.tm_year, &parts.tm_mon, &parts.tm_mday,
               &parts.tm_hour, &parts.tm_min, &parts.tm_sec) == 6) {
      // struct tm counts years from 1900 and months from 0, so 2030-01 becomes 130 and 0.
      parts.tm_year -= 1900;
      parts.tm_mon -= 1;
      // timegm takes the fields as UTC, where mktime would shift them by the machine's time zone.
      notAfters_[name] = timegm(&parts);
    }
  }

  const auto write = [&](const std::string& name, const Bytes& bytes) {
    writeFile(scratch_ / name, std::string(bytes.begin(), bytes.end()));
  };
  // berOutside keeps the value of the authSafe string, so the MAC that openssl wrote still fits.
  write("ber-outer-default.p12", berOutside(bytes("openssl-default.p12")));
  write("ber-outer-legacy.p12", berOutside(bytes("openssl-legacy.p12")));
  write("ber-all-plain.p12", berThroughout(bytes("openssl-plain.p12")));
}

Bytes Keystores::bytes(const std::string& file) const { return fileBytes(scratch_ / file); }

// Answers from the DER read in the constructor; an unknown name gives an empty vector, not a
// failure.
Bytes Keystores::certificate(const std::string& name) const {
  const auto found = certificates_.find(name);
  return found == certificates_.end() ? Bytes() : found->second;
}

// Compares the whole encoding byte for byte, so a certificate that was re-encoded on the way is
// not recognized.
std::string Keystores::certificateNamed(std::span<const uint8_t> der) const {
  for (const auto& [name, bytes] : certificates_) {
    if (Bytes(der.begin(), der.end()) == bytes) return name;
  }
  return "";
}

int64_t Keystores::notAfter(const std::string& name) const {
  const auto found = notAfters_.find(name);
  return found == notAfters_.end() ? -1 : found->second;
}

Bytes certBag(const Bytes& certificate, std::string_view friendlyName) {
  // Collects only the contents of the bag, so that the attributes can still be appended before the
  // SEQUENCE is closed around them at the end.
  Bytes bag = cat({oid("1.2.840.113549.1.12.10.1.3"),
                   explicitTag(0, {seq({oid("1.2.840.113549.1.9.22.1"), explicitTag(0, {octetString(certificate)})})})});
  if (!friendlyName.empty()) {
    Bytes bmp;
    // BMPString takes two bytes for a character, the high one first: 'A' becomes 00 41. The high
    // byte is fixed at zero, so this is for ASCII names.
    for (char c : friendlyName) bmp.insert(bmp.end(), {0x00, static_cast<uint8_t>(c)});
    bag = cat({bag, dertest::set({seq({oid("1.2.840.113549.1.9.20"), dertest::set({tlv(der::kBmpString, bmp)})})})});
  }
  return tlv(der::kSequence, bag);
}

// Has the shape of an encrypted private key, but its algorithm carries no salt or iteration count
// and the 32 bytes are filler, so there is nothing to decrypt.
Bytes keyBag() {
  return seq({oid("1.2.840.113549.1.12.10.1.2"), explicitTag(0, {seq({seq({oid("1.2.840.113549.1.12.1.3")}),
                                                                    octetString(Bytes(32, 0x5a))})})});
}

Bytes safeContents(const std::vector<Bytes>& bags) { return seqOf(bags); }

// The contents go straight into the [0] element, without the OCTET STRING that dataSafeOf puts
// around them.
Bytes safeContentsBag(const Bytes& contents) {
  return seq({oid("1.2.840.113549.1.12.10.1.6"), explicitTag(0, {contents})});
}

Bytes dataSafe(const std::vector<Bytes>& bags) { return dataSafeOf(safeContents(bags)); }

// Takes the contents as raw bytes, so a caller can also pass something that dataSafe could not
// build.
Bytes dataSafeOf(const Bytes& contents) {
  return seq({oid("1.2.840.113549.1.7.1"), explicitTag(0, {octetString(contents)})});
}

// Built from the inside out: key derivation and cipher form the algorithm, which is followed by 32
// filler bytes, two AES blocks long. The count may be any 64-bit value, so a reader's limit on it
// can be tried.
Bytes pbes2Safe(uint64_t iterations) {
  const Bytes kdf = seq({oid("1.2.840.113549.1.5.12"),
                         seq({octetString(Bytes(8, 1)), unsignedInteger(iterations),
                              seq({oid("1.2.840.113549.2.9"), null()})})});
  const Bytes cipher = seq({oid("2.16.840.1.101.3.4.1.42"), octetString(Bytes(16, 2))});
  const Bytes algorithm = seq({oid("1.2.840.113549.1.5.13"), seq({kdf, cipher})});
  const Bytes info = seq({oid("1.2.840.113549.1.7.1"), algorithm, dertest::implicitTag(0, Bytes(32, 3))});
  return seq({oid("1.2.840.113549.1.7.6"), explicitTag(0, {seq({integer(0), info})})});
}

// The digest is 20 zero bytes, the length of a SHA-1 output, so the structure parses while the
// iteration count can be chosen freely.
Bytes sha1Mac(uint64_t iterations) {
  return seq({seq({seq({oid("1.3.14.3.2.26"), null()}), octetString(Bytes(20, 0))}), octetString(Bytes(8, 4)),
              unsignedInteger(iterations)});
}

Bytes pfx(const std::vector<Bytes>& safes, const Bytes& macData) {
  const Bytes authSafe = seq({oid("1.2.840.113549.1.7.1"), explicitTag(0, {octetString(seqOf(safes))})});
  // Without MAC data the third element is left out altogether, not written as an empty one.
  return macData.empty() ? seq({integer(3), authSafe}) : seq({integer(3), authSafe, macData});
}

// The content is a small filler SEQUENCE, not an OCTET STRING.
Bytes pfxOfType(std::string_view dotted) {
  return seq({integer(3), seq({oid(dotted), explicitTag(0, {seq({integer(1)})})})});
}

// Takes the DER apart down to the authSafe string and puts it together again from the inside out,
// with new outer layers around unchanged values.
Bytes berOutside(const Bytes& der) {
  // PFX { version, ContentInfo { type, [0] { OCTET STRING } }, MacData }
  der::Parser top(dertest::input(der));
  der::Parser pfxParser;
  der::Input version;
  der::Parser contentInfo;
  der::Input type;
  der::Parser content;
  der::Input authSafe;
  // Each read moves its parser on, so the order follows the structure, and the first element that
  // does not fit ends the chain.
  if (!top.readSequence(pfxParser) || !pfxParser.read(der::kInteger, version) ||
      !pfxParser.readSequence(contentInfo) || !contentInfo.read(der::kOid, type) ||
      !contentInfo.readConstructed(der::contextSpecificConstructed(0), content) ||
      !content.read(der::kOctetString, authSafe)) {
    ADD_FAILURE() << "not a DER keystore";
    return {};
  }
  // What follows the ContentInfo, the MacData if there is one, is copied byte for byte.
  const Bytes rest(pfxParser.remaining().begin(), pfxParser.remaining().end());
  const Bytes info = indefinite(der::kSequence, cat({tlv(der::kOid, Bytes(type.begin(), type.end())),
                                                     indefinite(der::contextSpecificConstructed(0),
                                                                segmented(Bytes(authSafe.begin(), authSafe.end())))}));
  return indefinite(der::kSequence, cat({tlv(der::kInteger, Bytes(version.begin(), version.end())), info, rest}));
}

Bytes berThroughout(const Bytes& der) { return reencode(dertest::input(der), false); }

}  // namespace p12test
