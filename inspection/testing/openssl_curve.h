#pragma once

// libcrypto's view of a curve record, for the tests, fuzzers and benchmarks
// that check the curve code against it; their binaries link libcrypto.

#include <openssl/asn1.h>
#include <openssl/ec.h>
#include <openssl/objects.h>

#include <cstdint>
#include <span>
#include <vector>

namespace ectest {

// The NID libcrypto knows the curve of `oid` (an OBJECT IDENTIFIER's
// contents) by, or NID_undef.
inline int opensslCurveNid(std::span<const uint8_t> oid) {
  std::vector<uint8_t> der = {0x06, static_cast<uint8_t>(oid.size())};
  der.insert(der.end(), oid.begin(), oid.end());
  const unsigned char* next = der.data();
  ASN1_OBJECT* object = d2i_ASN1_OBJECT(nullptr, &next, static_cast<long>(der.size()));
  const int nid = object == nullptr ? NID_undef : OBJ_obj2nid(object);
  ASN1_OBJECT_free(object);
  return nid;
}

// The group of that curve, or nullptr; the caller frees it.
inline EC_GROUP* opensslCurveGroup(std::span<const uint8_t> oid) {
  const int nid = opensslCurveNid(oid);
  return nid == NID_undef ? nullptr : EC_GROUP_new_by_curve_name(nid);
}

}  // namespace ectest
