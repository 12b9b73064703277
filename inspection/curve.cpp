/*
 * Decides whether the bytes of a public key encode a point on one of four prime curves. The
 * constants of each curve are built at compile time, with the factors of R that the check will
 * need already divided in. At run time the curve is picked by name, the encoding and the range of
 * both coordinates are checked, and only then are the two sides of the curve equation compared.
 */
#include "inspection/curve.h"

#include "inspection/field.h"

namespace {

template <size_t N>
struct Curve {
  // Kept apart from N because limbs can hold more than a coordinate: P-224 has 28 bytes in four
  // limbs, which have room for 32.
  size_t size;  // bytes per coordinate
  Modulus<N> field;
  Limbs<N> threeOverR;  // 3 * R^-1 mod p, R = 2^(64N)
  Limbs<N> bOverR2;     // b * R^-2 mod p
};

template <size_t N>
constexpr Curve<N> makeCurve(size_t size, std::string_view p, std::string_view b) {
  Modulus<N> m = makeModulus<N>(limbsFromHex<N>(p));
  constexpr Limbs<N> one{1};
  constexpr Limbs<N> three{3};
  // montMul(a, b) yields a * b * R^-1, so each multiplication by one divides by R once: one pass
  // for 3, two for b.
  return {size, m, montMul(three, one, m), montMul(montMul(limbsFromHex<N>(b), one, m), one, m)};
}

// The NIST prime curves (FIPS 186-4 D.1.2, SEC 2); all have a = -3.
constexpr Curve<4> kP224 = makeCurve<4>(28,
    "FFFFFFFF FFFFFFFF FFFFFFFF FFFFFFFF 00000000 00000000 00000001",
    "B4050A85 0C04B3AB F5413256 5044B0B7 D7BFD8BA 270B3943 2355FFB4");
constexpr Curve<4> kP256 = makeCurve<4>(32,
    "FFFFFFFF 00000001 00000000 00000000 00000000 FFFFFFFF FFFFFFFF FFFFFFFF",
    "5AC635D8 AA3A93E7 B3EBBD55 769886BC 651D06B0 CC53B0F6 3BCE3C3E 27D2604B");
constexpr Curve<6> kP384 = makeCurve<6>(48,
    "FFFFFFFF FFFFFFFF FFFFFFFF FFFFFFFF FFFFFFFF FFFFFFFF "
    "FFFFFFFF FFFFFFFE FFFFFFFF 00000000 00000000 FFFFFFFF",
    "B3312FA7 E23EE7E4 988E056B E3F82D19 181D9C6E FE814112 "
    "0314088F 5013875A C656398D 8A2ED19D 2A85C8ED D3EC2AEF");
constexpr Curve<9> kP521 = makeCurve<9>(66,
    "01FF FFFFFFFF FFFFFFFF FFFFFFFF FFFFFFFF FFFFFFFF FFFFFFFF FFFFFFFF FFFFFFFF "
    "FFFFFFFF FFFFFFFF FFFFFFFF FFFFFFFF FFFFFFFF FFFFFFFF FFFFFFFF FFFFFFFF",
    "0051 953EB961 8E1C9A1F 929A21A0 B68540EE A2DA725B 99B315F3 B8B48991 8EF109E1 "
    "56193951 EC7E937B 1652C0BD 3BB1BF07 3573DF88 3D2C34F1 EF451FD4 6B503F00");

// Big-endian bytes, at most 8N of them.
template <size_t N>
Limbs<N> limbsFromBytes(std::span<const uint8_t> bytes) {
  Limbs<N> r{};
  for (size_t i = 0; i < bytes.size(); ++i) {
    size_t bit = 8 * (bytes.size() - 1 - i);
    // Limb 0 is the least significant. Of 28 bytes, the first lands at bit 216, which is limb 3
    // shifted by 24.
    r[bit / 64] |= uint64_t{bytes[i]} << (bit % 64);
  }
  return r;
}

template <size_t N>
bool isOnCurve(const Curve<N>& curve, std::span<const uint8_t> point) {
  // The length is tested first, so an empty point never reaches point[0]. P-256 takes 1 + 2 * 32 =
  // 65 bytes.
  if (point.size() != 1 + 2 * curve.size || point[0] != 0x04) return false;
  Limbs<N> x = limbsFromBytes<N>(point.subspan(1, curve.size));
  Limbs<N> y = limbsFromBytes<N>(point.subspan(1 + curve.size));
  const Modulus<N>& m = curve.field;
  // Without this, x + p could pass as a second encoding of x wherever it fits the coordinate's
  // bytes.
  if (!lessThan(x, m.p) || !lessThan(y, m.p)) return false;
  // y^2 = (x^2 - 3) x + b, both sides scaled by R^-2 so that x and y need
  // no conversion into Montgomery form.
  constexpr Limbs<N> one{1};
  Limbs<N> lhs = montMul(montMul(y, y, m), one, m);
  // x * x comes out with a factor R^-1, hence threeOverR; multiplying by x adds the second R^-1,
  // which bOverR2 matches.
  Limbs<N> rhs = addMod(montMul(subMod(montMul(x, x, m), curve.threeOverR, m), x, m), curve.bOverR2, m);
  return lhs == rhs;
}

}  // namespace

bool isUncompressedPointOnCurve(NamedCurve curve, std::span<const uint8_t> point) {
  switch (curve) {
    case NamedCurve::p224: return isOnCurve(kP224, point);
    case NamedCurve::p256: return isOnCurve(kP256, point);
    case NamedCurve::p384: return isOnCurve(kP384, point);
    case NamedCurve::p521: return isOnCurve(kP521, point);
  }
  return false;
}
