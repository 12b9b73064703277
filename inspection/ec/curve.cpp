#include "inspection/ec/curve.h"

#include <algorithm>

#include "inspection/ec/field.h"

namespace ec {

namespace {

// The field and b of a curve y^2 = x^3 + ax + b whose coordinates take
// `Size` bytes.
template <size_t N, unsigned Bits, size_t Size>
struct Parameters {
  using F = Field<N, Bits>;
  static constexpr size_t kSize = Size;
  F field;
  Limbs<N> b;
};

template <size_t N, unsigned Bits, size_t Size>
constexpr Parameters<N, Bits, Size> makeCurve(std::string_view p, std::string_view b) {
  return {makeField<N, Bits>(p), limbsFromWords<N, Bits>(wordsFromHex<(Bits * N + 63) / 64>(b))};
}

// Every curve here has a = -3, and the checks below take it as given: they
// compute x^3 + ax as (x^2 - kMinusA) x. A curve with another a needs a
// check of its own.
constexpr uint64_t kMinusA = 3;

// The NIST prime curves (FIPS 186-4 D.1.2, SEC 2). Each field leaves
// 2^(Bits N) above 4p, as the check below needs.
constexpr auto kP224 = makeCurve<4, 57, 28>(
    "FFFFFFFF FFFFFFFF FFFFFFFF FFFFFFFF 00000000 00000000 00000001",
    "B4050A85 0C04B3AB F5413256 5044B0B7 D7BFD8BA 270B3943 2355FFB4");
// P-256's p is p256::kP (field.h); its check is its own, below.
constexpr size_t kP256Size = 32;
constexpr p256::Limbs kP256B =
    wordsFromHex<4>("5AC635D8 AA3A93E7 B3EBBD55 769886BC 651D06B0 CC53B0F6 3BCE3C3E 27D2604B");
constexpr auto kP384 = makeCurve<7, 56, 48>(
    "FFFFFFFF FFFFFFFF FFFFFFFF FFFFFFFF FFFFFFFF FFFFFFFF "
    "FFFFFFFF FFFFFFFE FFFFFFFF 00000000 00000000 FFFFFFFF",
    "B3312FA7 E23EE7E4 988E056B E3F82D19 181D9C6E FE814112 "
    "0314088F 5013875A C656398D 8A2ED19D 2A85C8ED D3EC2AEF");
constexpr auto kP521 = makeCurve<FieldP521::kLimbs, FieldP521::kBits, 66>(  // p = 2^521 - 1
    "01FF FFFFFFFF FFFFFFFF FFFFFFFF FFFFFFFF FFFFFFFF FFFFFFFF FFFFFFFF FFFFFFFF "
    "FFFFFFFF FFFFFFFF FFFFFFFF FFFFFFFF FFFFFFFF FFFFFFFF FFFFFFFF FFFFFFFF",
    "0051 953EB961 8E1C9A1F 929A21A0 B68540EE A2DA725B 99B315F3 B8B48991 8EF109E1 "
    "56193951 EC7E937B 1652C0BD 3BB1BF07 3573DF88 3D2C34F1 EF451FD4 6B503F00");

template <size_t N>
Limbs<N> operator+(const Limbs<N>& a, const Limbs<N>& b) {
  Limbs<N> r{};
  for (size_t k = 0; k < N; ++k) r[k] = a[k] + b[k];
  return r;
}

// Reads 0x04 || X || Y into x and y when the length and prefix are right and
// both coordinates are below p.
template <const auto& curve, size_t N>
bool readPoint(std::span<const uint8_t> point, Limbs<N>& x, Limbs<N>& y) {
  constexpr size_t size = curve.kSize;
  constexpr unsigned bits = curve.field.kBits;
  static_assert(8 * size <= bits * (N - 1) + 64, "a coordinate must fit the limbs");
  if (point.size() != 1 + 2 * size || point[0] != 0x04) return false;
  x = limbsFromWords<N, bits>(wordsFromBigEndian<size>(point.data() + 1));
  y = limbsFromWords<N, bits>(wordsFromBigEndian<size>(point.data() + 1 + size));
  return lessThan(x, curve.field.p) && lessThan(y, curve.field.p);
}

// The checks below test whether y^2 - (x^2 + a) x - b is 0 modulo p with
// two reductions for the squares and one for the rest, whose additions go
// into the columns of its product without carrying.

template <const auto& curve>
bool isOnMontgomeryCurve(std::span<const uint8_t> point) {
  constexpr size_t n = curve.field.kLimbs;
  constexpr const auto& f = curve.field;
  static_assert(f.p[n - 1] >> (f.kBits - 2) == 0, "the bounds below need 4p < 2^(Bits N)");
  // Montgomery reduction divides by R = 2^(Bits N); these constants take
  // the same factor, derived at compile time from p and b.
  constexpr Limbs<n> kAOverR = [] {
    Limbs<n> r{};
    subLimbs<f.kBits>(r, f.p, reduceOnce(montReduce(Columns<n>{kMinusA}, f), f));
    return r;
  }();
  constexpr Limbs<n> kBOverR = reduceOnce(montReduce(mulColumns(curve.b, Limbs<n>{1}), f), f);
  constexpr Limbs<n> kTwoP = [] {
    Limbs<n> r{};
    uint64_t carry = 0;
    for (size_t k = 0; k < n; ++k) {
      r[k] = (2 * f.p[k] + carry) & f.kMask;
      carry = (2 * f.p[k] + carry) >> f.kBits;
    }
    return r;
  }();
  Limbs<n> x;
  Limbs<n> y;
  if (!readPoint<curve>(point, x, y)) return false;
  // Each reduction leaves a result below 2p, not p.
  Limbs<n> xxOverR = montReduce(squareColumns(x), f);
  Limbs<n> minusYyOverR{};
  subLimbs<f.kBits>(minusYyOverR, kTwoP, montReduce(squareColumns(y), f));
  // (x^3 + ax + b - y^2) / R, below 3p^2 + 3p, which is below p R.
  Columns<n> t = mulColumns(xxOverR + kAOverR, x);
  for (size_t k = 0; k < n; ++k) t[k] += kBOverR[k] + minusYyOverR[k];
  // t is positive, so when p divides it, the reduction ends on p itself.
  return montReduce(t, f) == f.p;
}

// The same test on P-256 with two reductions: x^2 mod p, then
// (x^2 mod p) x - y^2 word by word, with ax + b added to its columns.
bool isOnP256(std::span<const uint8_t> point) {
  if (point.size() != 1 + 2 * kP256Size || point[0] != 0x04) return false;
  p256::Limbs x = wordsFromBigEndian<kP256Size>(point.data() + 1);
  p256::Limbs y = wordsFromBigEndian<kP256Size>(point.data() + 1 + kP256Size);
  if (!lessThan(x, p256::kP) || !lessThan(y, p256::kP)) return false;
  p256::Product xxx = p256::mul(p256::reduce(p256::square(x)), x);
  p256::Product yy = p256::square(y);
  std::array<int64_t, 16> difference{};
  for (size_t k = 0; k < 16; ++k) difference[k] = p256::word(xxx, k) - p256::word(yy, k);
  p256::Words t = p256::fold(difference);
  for (size_t k = 0; k < 8; ++k) t[k] += p256::word(kP256B, k) - static_cast<int64_t>(kMinusA) * p256::word(x, k);
  return p256::isMultipleOfP(t);
}

bool isOnP521(std::span<const uint8_t> point) {
  constexpr const FieldP521& f = kP521.field;
  constexpr Limbs<9> kA = [] {
    Limbs<9> r{};
    subLimbs<f.kBits>(r, f.p, Limbs<9>{kMinusA});
    return r;
  }();
  Limbs<9> x;
  Limbs<9> y;
  if (!readPoint<kP521>(point, x, y)) return false;
  Limbs<9> minusYy{};
  subLimbs<f.kBits>(minusYy, f.p, reduceP521(squareColumns(y)));
  Columns<9> t = mulColumns(reduceP521(squareColumns(x)) + kA, x);
  for (size_t k = 0; k < 9; ++k) t[k] += kP521.b[k] + minusYy[k];
  return reduceP521(t) == Limbs<9>{};
}

// The records: each curve's namedCurve OID (RFC 5480), its name, the size of
// its coordinates and its check.
constexpr uint8_t kP224Oid[] = {0x2b, 0x81, 0x04, 0x00, 0x21};                    // 1.3.132.0.33
constexpr uint8_t kP256Oid[] = {0x2a, 0x86, 0x48, 0xce, 0x3d, 0x03, 0x01, 0x07};  // 1.2.840.10045.3.1.7
constexpr uint8_t kP384Oid[] = {0x2b, 0x81, 0x04, 0x00, 0x22};                    // 1.3.132.0.34
constexpr uint8_t kP521Oid[] = {0x2b, 0x81, 0x04, 0x00, 0x23};                    // 1.3.132.0.35

constexpr Curve kCurves[] = {
    {kP224Oid, "P-224", kP224.kSize, isOnMontgomeryCurve<kP224>},
    {kP256Oid, "P-256", kP256Size, isOnP256},
    {kP384Oid, "P-384", kP384.kSize, isOnMontgomeryCurve<kP384>},
    {kP521Oid, "P-521", kP521.kSize, isOnP521},
};

}  // namespace

std::span<const Curve> supportedCurves() { return kCurves; }

const Curve* findCurve(std::span<const uint8_t> oid) {
  for (const Curve& curve : kCurves) {
    if (std::equal(oid.begin(), oid.end(), curve.oid.begin(), curve.oid.end())) return &curve;
  }
  return nullptr;
}

}  // namespace ec
