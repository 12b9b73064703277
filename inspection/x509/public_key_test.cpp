/*
 * Checks isValidPublicKeyInfo with keys generated by OpenSSL and with small SubjectPublicKeyInfo
 * structures put together by hand. OpenSSL supplies real RSA and Ed25519 keys and real curve
 * points; the hand-built rows then change one thing at a time in the algorithm, the parameters or
 * the key. Every table runs through check, which hands each row to valid, and that strips the
 * outer SEQUENCE before calling the function under test. Only the verdict is compared, not the
 * rule behind a refusal.
 */
#include "inspection/x509/public_key.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <string>

#include "inspection/testing/der_builder.h"

namespace x509 {

namespace {

using dertest::bitString;
using dertest::Bytes;
using dertest::cat;
using dertest::hex;
using dertest::integer;
using dertest::null;
using dertest::oid;
using dertest::seq;
using dertest::tlv;

// These are whole OID elements with tag and length, ready to be placed in a SEQUENCE.
const Bytes kRsa = oid("1.2.840.113549.1.1.1");
const Bytes kDsa = oid("1.2.840.10040.4.1");
const Bytes kEc = oid("1.2.840.10045.2.1");
const Bytes kEd25519 = oid("1.3.101.112");
const Bytes kP224 = oid("1.3.132.0.33");
const Bytes kP256 = oid("1.2.840.10045.3.1.7");
const Bytes kP384 = oid("1.3.132.0.34");
const Bytes kP521 = oid("1.3.132.0.35");

// The DER SubjectPublicKeyInfo of a fresh OpenSSL key.
Bytes openSslSpki(EVP_PKEY* key) {
  // Takes ownership of the key and frees it. A null key or a failed encoding marks the test as
  // failed and gives empty bytes, since EXPECT macros do not leave the function.
  EXPECT_NE(key, nullptr);
  if (key == nullptr) return {};
  unsigned char* der = nullptr;
  // With a null output pointer, i2d_PUBKEY allocates the buffer itself, and the caller must
  // release it with OPENSSL_free. The result is the length, or not positive on failure.
  int size = i2d_PUBKEY(key, &der);
  EVP_PKEY_free(key);
  EXPECT_GT(size, 0);
  if (size <= 0) return {};
  Bytes out(der, der + size);
  OPENSSL_free(der);
  return out;
}

// The uncompressed point of a fresh key on `curve`: the tail of its SPKI.
Bytes ecPoint(const char* curve, size_t coordinateSize) {
  Bytes spki = openSslSpki(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", curve));
  size_t size = 1 + 2 * coordinateSize;
  if (spki.size() < size) return {};
  // The key BIT STRING is the last element and the point is the last thing in it, so the point can
  // be cut from the end without parsing. For P-256 that is 1 + 2 * 32 = 65 bytes. The size check
  // above keeps the iterator within the buffer.
  return Bytes(spki.end() - static_cast<std::ptrdiff_t>(size), spki.end());
}

Bytes ecSpki(const Bytes& curve, const Bytes& point) { return seq({seq({kEc, curve}), bitString(point)}); }

bool valid(const Bytes& spki) {
  der::Parser parser(dertest::input(spki));
  der::Input contents;
  // A badly built row would otherwise return false and pass unnoticed wherever false is expected,
  // so it is reported as a failure of the test itself.
  if (!parser.read(der::kSequence, contents) || parser.hasMore()) {
    ADD_FAILURE() << "test input is not one SEQUENCE";
    return false;
  }
  return isValidPublicKeyInfo(contents);
}

struct Case {
  std::string label;
  Bytes spki;
  bool expected;
};

// The trace adds the row's label to a failure, and EXPECT_EQ lets the remaining rows run.
void check(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(valid(c.spki), c.expected);
  }
}

TEST(PublicKey, Rsa) {
  // The leading 00 is needed: c3 has its top bit set, and without the zero octet the INTEGER would
  // be negative.
  const Bytes modulus = tlv(der::kInteger, hex("00 c3 5a 71 09 8f 0e 21 77"));
  auto rsa = [](const Bytes& parameters, const Bytes& key) {
    return seq({seq({kRsa, parameters}), bitString(key)});
  };
  auto key = [](const Bytes& n, const Bytes& e) { return seq({n, e}); };
  // The key size is passed as size_t because EVP_PKEY_Q_keygen takes it as a variadic argument,
  // where the type must match exactly. The exponents 2^63-1 and 2^63 stand on either side of the
  // limit. In the unused-bits row the exponent 4 ends the key with two zero bits, so the BIT
  // STRING itself is valid and only the rule of whole octets can refuse it.
  check({
      {"OpenSSL key", openSslSpki(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", size_t{1024})), true},
      {"small key", rsa(null(), key(modulus, integer(65537))), true},
      {"exponent 2^63-1", rsa(null(), key(modulus, integer(INT64_MAX))), true},
      {"no parameters", seq({seq({kRsa}), bitString(key(modulus, integer(3)))}), false},
      {"parameters not NULL", rsa(kP256, key(modulus, integer(3))), false},
      {"NULL with contents", rsa(hex("05 01 00"), key(modulus, integer(3))), false},
      {"modulus zero", rsa(null(), key(integer(0), integer(3))), false},
      {"modulus negative", rsa(null(), key(integer(-7), integer(3))), false},
      {"modulus not shortest", rsa(null(), key(tlv(der::kInteger, hex("00 00 c3")), integer(3))), false},
      {"exponent zero", rsa(null(), key(modulus, integer(0))), false},
      {"exponent negative", rsa(null(), key(modulus, integer(-3))), false},
      {"exponent 2^63", rsa(null(), key(modulus, tlv(der::kInteger, hex("00 80 00 00 00 00 00 00 00")))),
       false},
      {"exponent missing", rsa(null(), seq({modulus})), false},
      {"third integer", rsa(null(), seq({modulus, integer(3), integer(5)})), false},
      {"bytes after the key", rsa(null(), cat({key(modulus, integer(3)), hex("00")})), false},
      {"key not a SEQUENCE", rsa(null(), dertest::set({modulus, integer(3)})), false},
      {"unused bits", seq({seq({kRsa, null()}), bitString(key(modulus, integer(4)), 2)}), false},
  });
}

TEST(PublicKey, Dsa) {
  auto dsa = [](const Bytes& algorithm, const Bytes& key) { return seq({algorithm, bitString(key)}); };
  auto withParameters = [](const Bytes& p, const Bytes& q, const Bytes& g) {
    return seq({kDsa, seq({p, q, g})});
  };
  // Toy numbers that form a real group: 11 divides 23 - 1, and 4^11 mod 23 is 1. The reader checks
  // only that each is a positive INTEGER, not how they relate.
  const Bytes good = withParameters(integer(23), integer(11), integer(4));
  // Absent parameters are accepted but an explicit NULL is not, the reverse of RSA. The row with p
  // as 00 17 holds 23 with a needless zero octet, so the value is fine and the encoding is
  // refused.
  check({
      {"with parameters", dsa(good, integer(8)), true},
      {"parameters absent", dsa(seq({kDsa}), integer(8)), true},
      {"long value", dsa(seq({kDsa}), tlv(der::kInteger, hex("00 ff ee dd cc bb aa 99 88 77 66"))), true},
      {"p zero", dsa(withParameters(integer(0), integer(11), integer(4)), integer(8)), false},
      {"q negative", dsa(withParameters(integer(23), integer(-11), integer(4)), integer(8)), false},
      {"g zero", dsa(withParameters(integer(23), integer(11), integer(0)), integer(8)), false},
      {"p not shortest", dsa(withParameters(tlv(der::kInteger, hex("00 17")), integer(11), integer(4)), integer(8)),
       false},
      {"y zero", dsa(good, integer(0)), false},
      {"y negative", dsa(good, integer(-8)), false},
      {"parameters NULL", dsa(seq({kDsa, null()}), integer(8)), false},
      {"two parameters", dsa(seq({kDsa, seq({integer(23), integer(11)})}), integer(8)), false},
      {"four parameters", dsa(seq({kDsa, seq({integer(23), integer(11), integer(4), integer(1)})}), integer(8)),
       false},
      {"parameter not an INTEGER", dsa(withParameters(integer(23), integer(11), null()), integer(8)), false},
      {"y not an INTEGER", dsa(seq({kDsa}), dertest::octetString(hex("08"))), false},
      {"bytes after y", dsa(seq({kDsa}), cat({integer(8), hex("00")})), false},
      {"empty key", dsa(seq({kDsa}), {}), false},
  });
}

TEST(PublicKey, EllipticCurves) {
  const Bytes p224 = ecPoint("P-224", 28);
  const Bytes p256 = ecPoint("P-256", 32);
  const Bytes p384 = ecPoint("P-384", 48);
  // 521 bits do not fill whole bytes, so a coordinate takes 66 bytes, with the top one mostly
  // empty.
  const Bytes p521 = ecPoint("P-521", 66);
  // A compressed point is a prefix byte and X, 33 bytes for P-256. The prefix is 02 for an even Y
  // and 03 for an odd one, and the last byte of the full point holds the lowest bit of Y.
  Bytes compressed(p256.begin(), p256.begin() + 33);
  compressed[0] = static_cast<uint8_t>(0x02 | (p256.back() & 1));
  Bytes offCurve = p256;
  // Changes Y by one and leaves X alone. A given X has only two matching values of Y on the curve,
  // so the length and the 04 prefix stay right while the curve equation fails.
  offCurve.back() ^= 1;
  // A point under the wrong name fails on length: P-384 expects 97 bytes and gets 65. The rows for
  // secp256k1 and brainpoolP256r1 are refused at the curve lookup, before the point is looked at.
  // The unused-bits row appends a zero octet so that its one unused bit is zero, as DER requires.
  check({
      {"P-224", ecSpki(kP224, p224), true},
      {"P-256", ecSpki(kP256, p256), true},
      {"P-384", ecSpki(kP384, p384), true},
      {"P-521", ecSpki(kP521, p521), true},
      {"P-256 point named P-384", ecSpki(kP384, p256), false},
      {"P-384 point named P-256", ecSpki(kP256, p384), false},
      {"off the curve", ecSpki(kP256, offCurve), false},
      {"compressed", ecSpki(kP256, compressed), false},
      {"secp256k1", ecSpki(oid("1.3.132.0.10"), p256), false},
      {"brainpoolP256r1", ecSpki(oid("1.3.36.3.3.2.8.1.1.7"), p256), false},
      {"implicit curve", ecSpki(null(), p256), false},
      {"explicit curve", ecSpki(seq({integer(1)}), p256), false},
      {"no parameters", seq({seq({kEc}), bitString(p256)}), false},
      {"unused bits", seq({seq({kEc, kP256}), bitString(cat({p256, hex("00")}), 1)}), false},
  });
}

TEST(PublicKey, Ed25519) {
  // Arbitrary filler is enough, because for Ed25519 the reader checks the length and not whether
  // the bytes encode a point.
  Bytes raw(32, 0x5a);
  EVP_PKEY* generated = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
  check({
      {"OpenSSL key", openSslSpki(generated), true},
      {"32 bytes", seq({seq({kEd25519}), bitString(raw)}), true},
      {"31 bytes", seq({seq({kEd25519}), bitString(Bytes(31, 0x5a))}), false},
      {"33 bytes", seq({seq({kEd25519}), bitString(Bytes(33, 0x5a))}), false},
      {"NULL parameters", seq({seq({kEd25519, null()}), bitString(raw)}), false},
      {"unused bits", seq({seq({kEd25519}), bitString(cat({raw, hex("00")}), 4)}), false},
  });
}

TEST(PublicKey, OtherAlgorithmsAndStructure) {
  // Four bytes that form no key of any kind; unknown algorithms must pass with them because their
  // key bits are not interpreted.
  const Bytes anyBits = bitString(hex("de ad be ef"));
  // An unknown algorithm still needs a sound layout. f0 with four unused bits passes because those
  // bits are zero, while the contents 04 ff leave them set and are refused. An empty bit string
  // still has its octet counting unused bits; contents with no octet at all are not a BIT STRING.
  check({
      {"X25519 not inspected", seq({seq({oid("1.3.101.110")}), anyBits}), true},
      {"unknown with parameters", seq({seq({oid("1.2.3.4"), seq({integer(-1)})}), anyBits}), true},
      {"unknown, odd bit string", seq({seq({oid("1.2.3.4")}), bitString(hex("f0"), 4)}), true},
      {"unknown, empty bit string", seq({seq({oid("1.2.3.4")}), bitString({})}), true},
      {"two parameters", seq({seq({oid("1.2.3.4"), null(), null()}), anyBits}), false},
      {"no algorithm OID", seq({seq({null()}), anyBits}), false},
      {"malformed OID", seq({seq({tlv(der::kOid, hex("2a 86"))}), anyBits}), false},
      {"algorithm not a SEQUENCE", seq({oid("1.2.3.4"), anyBits}), false},
      {"key not a BIT STRING", seq({seq({oid("1.2.3.4")}), dertest::octetString(hex("00"))}), false},
      {"bit string with set unused bits", seq({seq({oid("1.2.3.4")}), tlv(der::kBitString, hex("04 ff"))}),
       false},
      {"bit string without its first octet", seq({seq({oid("1.2.3.4")}), tlv(der::kBitString, {})}), false},
      {"no key", seq({seq({oid("1.2.3.4")})}), false},
      {"element after the key", seq({seq({oid("1.2.3.4")}), anyBits, null()}), false},
  });
}

}  // namespace

}  // namespace x509
