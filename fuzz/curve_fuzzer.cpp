// The curve check must agree with OpenSSL's libcrypto on every point. Random
// bytes almost never lie on a curve, so most inputs name a multiple of the base
// point that OpenSSL computes, and then optionally spoil it in one of the ways
// a hostile key could: a flipped bit, a coordinate pushed to or past the field
// prime, another point form.
//
// Input: byte 0 picks the curve record (bits 0-1, then bits 5-7 above them,
// modulo the number of records) and the mode (bits 2-3); in mode 0 the rest
// is the point itself; otherwise byte 1 picks the change, bytes 2-3 its
// position and the rest is the scalar. With bit 4 of byte 0 set, the rest
// is instead an x coordinate, counted up from 0 or down from p - 1 (bit 1 of
// byte 4) and the point is the one with that x and the parity of y in bit 0
// of byte 4, when there is one: multiples of the base point almost never
// have an x near either end of the field.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/obj_mac.h>

#include "fuzz/check.h"
#include "inspection/ec/curve.h"
#include "inspection/testing/openssl_curve.h"

namespace {

// Whether OpenSSL takes `point` as an uncompressed point on the curve.
bool opensslAccepts(const EC_GROUP* group, size_t size, std::span<const uint8_t> point) {
  if (point.size() != 1 + 2 * size || point[0] != 0x04) return false;
  EC_POINT* p = EC_POINT_new(group);
  FUZZ_CHECK(p != nullptr);
  bool ok = EC_POINT_oct2point(group, p, point.data(), point.size(), nullptr) == 1;
  EC_POINT_free(p);
  return ok;
}

// scalar * G, uncompressed; empty when it is the point at infinity.
std::vector<uint8_t> multipleOfBase(const EC_GROUP* group, std::span<const uint8_t> scalar) {
  BIGNUM* k = BN_bin2bn(scalar.data(), static_cast<int>(scalar.size()), nullptr);
  EC_POINT* p = EC_POINT_new(group);
  FUZZ_CHECK(k != nullptr && p != nullptr);
  FUZZ_CHECK(EC_POINT_mul(group, p, k, nullptr, nullptr, nullptr) == 1);
  std::vector<uint8_t> out;
  if (EC_POINT_is_at_infinity(group, p) == 0) {
    size_t length = EC_POINT_point2oct(group, p, POINT_CONVERSION_UNCOMPRESSED, nullptr, 0, nullptr);
    out.resize(length);
    FUZZ_CHECK(EC_POINT_point2oct(group, p, POINT_CONVERSION_UNCOMPRESSED, out.data(), length, nullptr) ==
               length);
  }
  EC_POINT_free(p);
  BN_free(k);
  return out;
}

std::vector<uint8_t> fieldPrime(const EC_GROUP* group, size_t size) {
  BIGNUM* p = BN_new();
  FUZZ_CHECK(p != nullptr && EC_GROUP_get_curve(group, p, nullptr, nullptr, nullptr) == 1);
  std::vector<uint8_t> out(size);
  FUZZ_CHECK(BN_bn2binpad(p, out.data(), static_cast<int>(size)) == static_cast<int>(size));
  BN_free(p);
  return out;
}

// The point with x taken from `value` as described above, uncompressed;
// empty when no point has that x.
std::vector<uint8_t> pointWithX(const EC_GROUP* group, const std::vector<uint8_t>& prime, uint8_t flags,
                                std::span<const uint8_t> value) {
  BIGNUM* p = BN_bin2bn(prime.data(), static_cast<int>(prime.size()), nullptr);
  BIGNUM* x = BN_bin2bn(value.data(), static_cast<int>(value.size()), nullptr);
  EC_POINT* point = EC_POINT_new(group);
  BN_CTX* ctx = BN_CTX_new();
  FUZZ_CHECK(p != nullptr && x != nullptr && point != nullptr && ctx != nullptr);
  FUZZ_CHECK(BN_nnmod(x, x, p, ctx) == 1);
  if ((flags & 2) != 0) FUZZ_CHECK(BN_sub(x, p, x) == 1 && BN_sub_word(x, 1) == 1);
  std::vector<uint8_t> out;
  if (EC_POINT_set_compressed_coordinates(group, point, x, flags & 1, ctx) == 1) {
    out.resize(1 + 2 * prime.size());
    FUZZ_CHECK(EC_POINT_point2oct(group, point, POINT_CONVERSION_UNCOMPRESSED, out.data(), out.size(), ctx) ==
               out.size());
  }
  ERR_clear_error();
  BN_CTX_free(ctx);
  EC_POINT_free(point);
  BN_free(x);
  BN_free(p);
  return out;
}

// Big-endian coordinate += addend; false when the sum needs more bytes.
bool addInPlace(std::span<uint8_t> coordinate, std::span<const uint8_t> addend) {
  unsigned carry = 0;
  for (size_t i = coordinate.size(); i-- > 0;) {
    unsigned sum = coordinate[i] + addend[i] + carry;
    coordinate[i] = static_cast<uint8_t>(sum);
    carry = sum >> 8;
  }
  return carry == 0;
}

// coordinate := prime - coordinate (for a coordinate below the prime).
void negate(std::span<uint8_t> coordinate, std::span<const uint8_t> prime) {
  int borrow = 0;
  for (size_t i = coordinate.size(); i-- > 0;) {
    int difference = prime[i] - coordinate[i] - borrow;
    borrow = difference < 0 ? 1 : 0;
    coordinate[i] = static_cast<uint8_t>(difference + 256 * borrow);
  }
}

void spoil(std::vector<uint8_t>& point, const std::vector<uint8_t>& prime, size_t size, uint8_t change,
           size_t position) {
  std::span<uint8_t> x = std::span(point).subspan(1, size);
  std::span<uint8_t> y = std::span(point).subspan(1 + size, size);
  std::span<uint8_t> coordinate = position % 2 == 0 ? x : y;
  switch (change % 8) {
    case 0:  // unchanged
      break;
    case 1:  // the point's negation, still on the curve
      if (!std::all_of(y.begin(), y.end(), [](uint8_t b) { return b == 0; })) negate(y, prime);
      break;
    case 2:
      point[position % point.size()] ^= static_cast<uint8_t>(1u << (change >> 5));
      break;
    case 3:  // the same residue, written at or above the prime
      if (!addInPlace(coordinate, prime)) std::copy(prime.begin(), prime.end(), coordinate.begin());
      break;
    case 4:  // the prime itself, which is 0 modulo the prime
      std::copy(prime.begin(), prime.end(), coordinate.begin());
      break;
    case 5:  // compressed and hybrid forms
      point[0] = static_cast<uint8_t>(2 + (position % 6));
      break;
    case 6:  // one byte too short or too long
      if (position % 2 == 0) {
        point.pop_back();
      } else {
        point.push_back(static_cast<uint8_t>(position));
      }
      break;
    case 7:  // only the prefix byte, or X alone
      point.resize(position % 2 == 0 ? 1 : 1 + size);
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::span<const ec::Curve> curves = ec::supportedCurves();
  const size_t index = (size_t{data[0]} >> 5 << 2 | (data[0] & 3u)) % curves.size();
  const ec::Curve& curve = curves[index];
  const size_t coordinate = curve.coordinateBytes;
  unsigned mode = (data[0] >> 2) & 3;
  // Built once per curve: making a group costs more than checking a point.
  // Never destroyed, so that the groups stay reachable to the end.
  static const std::vector<EC_GROUP*>* const groups = [&curves] {
    auto* made = new std::vector<EC_GROUP*>;
    for (const ec::Curve& each : curves) made->push_back(ectest::opensslCurveGroup(each.oid));
    return made;
  }();
  const EC_GROUP* group = (*groups)[index];
  FUZZ_CHECK(group != nullptr);

  std::vector<uint8_t> point;
  if ((data[0] & 0x10) != 0 && size >= 5) {
    std::vector<uint8_t> prime = fieldPrime(group, coordinate);
    point = pointWithX(group, prime, data[4], std::span(data + 5, size - 5));
    if (point.empty()) return 0;
    FUZZ_CHECK(curve.isUncompressedPointOnCurve(point));
    spoil(point, prime, coordinate, data[1], size_t{data[2]} << 8 | data[3]);
  } else if (mode == 0 || size < 5) {
    point.assign(data + 1, data + size);
  } else {
    point = multipleOfBase(group, std::span(data + 4, size - 4));
    if (!point.empty()) {
      FUZZ_CHECK(curve.isUncompressedPointOnCurve(point));
      spoil(point, fieldPrime(group, coordinate), coordinate, data[1], size_t{data[2]} << 8 | data[3]);
    }
  }
  FUZZ_CHECK(curve.isUncompressedPointOnCurve(point) == opensslAccepts(group, coordinate, point));
  return 0;
}
