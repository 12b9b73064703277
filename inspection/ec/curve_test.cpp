#include "inspection/ec/curve.h"

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/obj_mac.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "inspection/testing/openssl_curve.h"

namespace ec {

// Found by the test's parameters through argument-dependent lookup.
void PrintTo(const Curve& curve, std::ostream* os) { *os << curve.name; }

namespace {

using Bytes = std::vector<uint8_t>;

struct BnFree {
  void operator()(BIGNUM* bn) const { BN_free(bn); }
};
struct CtxFree {
  void operator()(BN_CTX* ctx) const { BN_CTX_free(ctx); }
};
struct GroupFree {
  void operator()(EC_GROUP* group) const { EC_GROUP_free(group); }
};
struct PointFree {
  void operator()(EC_POINT* point) const { EC_POINT_free(point); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;
using Point = std::unique_ptr<EC_POINT, PointFree>;


std::string hex(const Bytes& bytes) {
  std::string r;
  char digits[3];
  for (uint8_t b : bytes) {
    std::snprintf(digits, sizeof digits, "%02x", b);
    r += digits;
  }
  return r;
}

// Runs each test on every curve record, with libcrypto as the reference: the
// record's OID names the curve libcrypto checks against, whose field is as
// wide as the record's coordinates and whose name is the record's.
class CurveTest : public testing::TestWithParam<Curve> {
 protected:
  void SetUp() override {
    const int nid = ectest::opensslCurveNid(GetParam().oid);
    ASSERT_NE(nid, NID_undef);
    const char* nist = EC_curve_nid2nist(nid);
    EXPECT_EQ(GetParam().name, nist != nullptr ? nist : OBJ_nid2sn(nid));
    group.reset(EC_GROUP_new_by_curve_name(nid));
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(EC_GROUP_get_curve(group.get(), p.get(), nullptr, nullptr, ctx.get()), 1);
    ASSERT_EQ(static_cast<size_t>(BN_num_bytes(p.get())), size);
  }

  bool ours(const Bytes& point) const { return GetParam().isUncompressedPointOnCurve(point); }

  // libcrypto's verdict, narrowed to the uncompressed form of full length.
  bool reference(const Bytes& point) const {
    if (point.size() != 1 + 2 * size || point[0] != 0x04) return false;
    return libcryptoDecodes(point);
  }

  bool libcryptoDecodes(const Bytes& point) const {
    Point decoded(EC_POINT_new(group.get()));
    bool ok = EC_POINT_oct2point(group.get(), decoded.get(), point.data(), point.size(), ctx.get()) == 1;
    ERR_clear_error();
    return ok;
  }

  Bytes coordinate(const BIGNUM* value) const {
    Bytes r(size);
    EXPECT_EQ(BN_bn2binpad(value, r.data(), static_cast<int>(size)), static_cast<int>(size));
    return r;
  }

  Bn number(const Bytes& bytes) const { return Bn(BN_bin2bn(bytes.data(), static_cast<int>(bytes.size()), nullptr)); }

  // Whether `value` fits in a coordinate field at all.
  bool fits(const BIGNUM* value) const { return static_cast<size_t>(BN_num_bytes(value)) <= size; }

  static Bytes uncompressed(const Bytes& x, const Bytes& y) {
    Bytes r(1 + x.size() + y.size());
    r[0] = 0x04;
    std::copy(y.begin(), y.end(), std::copy(x.begin(), x.end(), r.begin() + 1));
    return r;
  }

  Bytes xOf(const Bytes& point) const { return Bytes(point.begin() + 1, point.begin() + 1 + static_cast<long>(size)); }
  Bytes yOf(const Bytes& point) const { return Bytes(point.begin() + 1 + static_cast<long>(size), point.end()); }

  Bytes encode(const EC_POINT* point) const {
    Bytes r(1 + 2 * size);
    EXPECT_EQ(EC_POINT_point2oct(group.get(), point, POINT_CONVERSION_UNCOMPRESSED, r.data(), r.size(), ctx.get()),
              r.size());
    return r;
  }

  // k * G for a non-zero k drawn from `rng`, so runs are reproducible.
  Bytes randomPoint(std::mt19937_64& rng) const {
    Bytes scalar(size);
    for (uint8_t& b : scalar) b = static_cast<uint8_t>(rng());
    Bn k = number(scalar);
    BN_nnmod(k.get(), k.get(), EC_GROUP_get0_order(group.get()), ctx.get());
    if (BN_is_zero(k.get())) BN_one(k.get());
    Point point(EC_POINT_new(group.get()));
    EXPECT_EQ(EC_POINT_mul(group.get(), point.get(), k.get(), nullptr, nullptr, ctx.get()), 1);
    return encode(point.get());
  }

  // The point with x and the given parity of y, or nothing when x is no
  // point's.
  Bytes withX(const BIGNUM* x, int parity) const {
    Point point(EC_POINT_new(group.get()));
    bool ok = EC_POINT_set_compressed_coordinates(group.get(), point.get(), x, parity, ctx.get()) == 1;
    ERR_clear_error();
    return ok ? encode(point.get()) : Bytes{};
  }

  // The point with the first x on the curve counting from `start` by `step`.
  Bytes firstWithX(const BIGNUM* start, int step) const {
    Bn x(BN_dup(start));
    for (int i = 0; i < 200; ++i) {
      Bytes point = withX(x.get(), 0);
      if (!point.empty()) return point;
      if (step > 0) BN_add_word(x.get(), static_cast<BN_ULONG>(step));
      else BN_sub_word(x.get(), static_cast<BN_ULONG>(-step));
    }
    ADD_FAILURE() << "no x on the curve within 200 steps";
    return Bytes(1 + 2 * size, 0);
  }

  // `coordinate` plus `delta`, in the same number of bytes.
  Bytes plus(const Bytes& coordinate, int delta) const {
    Bn value = number(coordinate);
    if (delta >= 0) BN_add_word(value.get(), static_cast<BN_ULONG>(delta));
    else BN_sub_word(value.get(), static_cast<BN_ULONG>(-delta));
    return this->coordinate(value.get());
  }

  Bytes negated(const Bytes& point) const {
    Bn y = number(yOf(point));
    BN_sub(y.get(), p.get(), y.get());
    return uncompressed(xOf(point), coordinate(y.get()));
  }

  size_t size = GetParam().coordinateBytes;
  std::unique_ptr<BN_CTX, CtxFree> ctx{BN_CTX_new()};
  std::unique_ptr<EC_GROUP, GroupFree> group;
  Bn p{BN_new()};
};

TEST_P(CurveTest, AcceptsRandomPointsAndTheirNegations) {
  std::mt19937_64 rng(size);
  for (int i = 0; i < 200; ++i) {
    Bytes point = randomPoint(rng);
    SCOPED_TRACE(hex(point));
    ASSERT_TRUE(libcryptoDecodes(point));
    EXPECT_TRUE(ours(point));
    EXPECT_TRUE(ours(negated(point)));
  }
}

TEST_P(CurveTest, AgreesWithLibcryptoOnMutatedPoints) {
  std::mt19937_64 rng(1000 + size);
  auto below = [&rng](size_t n) { return static_cast<size_t>(rng() % n); };
  constexpr int kMutations = 14;
  int accepted = 0;
  for (int i = 0; i < 400; ++i) {
    Bytes point = randomPoint(rng);
    Bytes x = xOf(point);
    Bytes y = yOf(point);
    Bytes mutated;
    switch (i % kMutations) {
      case 0: x[below(size)] ^= static_cast<uint8_t>(1u << below(8)); mutated = uncompressed(x, y); break;
      case 1: y[below(size)] ^= static_cast<uint8_t>(1u << below(8)); mutated = uncompressed(x, y); break;
      case 2: mutated = uncompressed(x, Bytes(y.rbegin(), y.rend())); break;
      case 3:    // p + small in place of a coordinate
      case 4: {  // a coordinate plus p, congruent to the right one, where it fits
        bool onX = below(2) == 0;
        Bn big(BN_dup(p.get()));
        if (i % kMutations == 3) BN_add_word(big.get(), below(4));
        else BN_add(big.get(), big.get(), number(onX ? x : y).get());
        if (!fits(big.get())) continue;
        mutated = onX ? uncompressed(coordinate(big.get()), y) : uncompressed(x, coordinate(big.get()));
        break;
      }
      case 5: mutated = uncompressed(Bytes(size, 0), Bytes(size, 0)); break;
      case 6: mutated = uncompressed(Bytes(size, 0xff), Bytes(size, 0xff)); break;
      case 7: mutated = Bytes(point.begin(), point.end() - 1 - static_cast<long>(below(3))); break;
      case 8: mutated = point; mutated.push_back(static_cast<uint8_t>(rng())); break;
      case 9: {  // compressed form, right parity, short or padded to full length
        mutated = Bytes{static_cast<uint8_t>(0x02 | (y.back() & 1))};
        mutated.insert(mutated.end(), x.begin(), x.end());
        if (below(2) == 0) mutated.resize(point.size());
        break;
      }
      case 10: mutated = point; mutated[0] = static_cast<uint8_t>(0x06 | (y.back() & 1)); break;
      case 11: mutated = point; mutated[0] = static_cast<uint8_t>(below(256)); break;
      case 12: for (uint8_t& b : y) b = static_cast<uint8_t>(rng()); mutated = uncompressed(x, y); break;
      case 13: mutated = negated(point); break;
    }
    SCOPED_TRACE(testing::Message() << "mutation " << i % kMutations << ": " << hex(mutated));
    bool want = reference(mutated);
    accepted += want;
    EXPECT_EQ(ours(mutated), want);
  }
  // The negations at least are points on the curve.
  EXPECT_GT(accepted, 0);
}

TEST_P(CurveTest, HandRows) {
  const EC_POINT* generator = EC_GROUP_get0_generator(group.get());
  Bytes g = encode(generator);
  Bytes gx = xOf(g);
  Bytes gy = yOf(g);
  Bytes zero(size, 0);
  Bn pMinusOne(BN_dup(p.get()));
  BN_sub_word(pMinusOne.get(), 1);
  Bytes hybrid = g;
  hybrid[0] = static_cast<uint8_t>(0x06 | (gy.back() & 1));
  Bytes compressed{static_cast<uint8_t>(0x02 | (gy.back() & 1))};
  compressed.insert(compressed.end(), gx.begin(), gx.end());
  Bytes trailing = g;
  trailing.push_back(0);

  struct Row {
    std::string name;
    Bytes point;
    bool expected;
  };
  std::vector<Row> rows = {
      {"generator", g, true},
      {"negated generator", negated(g), true},
      {"(0, 0)", uncompressed(zero, zero), false},
      {"x = p", uncompressed(coordinate(p.get()), gy), false},
      {"y = p", uncompressed(gx, coordinate(p.get())), false},
      {"y = p - 1", uncompressed(gx, coordinate(pMinusOne.get())), false},
      {"x = p - 1", uncompressed(coordinate(pMinusOne.get()), gy), false},
      {"x and y swapped", uncompressed(gy, gx), false},
      {"infinity", Bytes{0x00}, false},
      {"empty", Bytes{}, false},
      {"prefix only", Bytes{0x04}, false},
      {"compressed", compressed, false},
      {"hybrid", hybrid, false},
      {"trailing byte", trailing, false},
      {"last byte missing", Bytes(g.begin(), g.end() - 1), false},
  };
  // The points with the smallest and the largest x, both signs of y, and
  // their neighbours off the curve.
  Bn zeroX(BN_new());
  BN_zero(zeroX.get());
  for (auto [which, end] : {std::pair{"smallest x", firstWithX(zeroX.get(), 1)},
                            std::pair{"largest x", firstWithX(pMinusOne.get(), -1)}}) {
    std::string name = which;
    rows.push_back({name, end, true});
    rows.push_back({name + ", y negated", negated(end), true});
    rows.push_back({name + ", y + 1", uncompressed(xOf(end), plus(yOf(end), 1)), false});
    rows.push_back({name + ", y - 1", uncompressed(xOf(end), plus(yOf(end), -1)), false});
  }
  // Off the curve by one, and y = 0 (no point has it: the group order is odd).
  rows.push_back({"y + 1", uncompressed(gx, plus(gy, 1)), false});
  rows.push_back({"y - 1", uncompressed(gx, plus(gy, -1)), false});
  rows.push_back({"x + 1", uncompressed(plus(gx, 1), gy), false});
  rows.push_back({"y = 0", uncompressed(gx, zero), false});
  rows.push_back({"x = 0, y of the generator", uncompressed(zero, gy), false});
  // Congruent to the generator's coordinates; only P-521 has room for them.
  Bn gxPlusP = number(gx);
  Bn gyPlusP = number(gy);
  BN_add(gxPlusP.get(), gxPlusP.get(), p.get());
  BN_add(gyPlusP.get(), gyPlusP.get(), p.get());
  if (fits(gxPlusP.get())) rows.push_back({"x + p", uncompressed(coordinate(gxPlusP.get()), gy), false});
  if (fits(gyPlusP.get())) rows.push_back({"y + p", uncompressed(gx, coordinate(gyPlusP.get())), false});
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(ours(row.point), row.expected);
    EXPECT_EQ(reference(row.point), row.expected);
  }
  // libcrypto itself takes these forms; they are refused by design.
  EXPECT_TRUE(libcryptoDecodes(compressed));
  EXPECT_TRUE(libcryptoDecodes(hybrid));
}

INSTANTIATE_TEST_SUITE_P(Records, CurveTest, testing::ValuesIn(supportedCurves().begin(), supportedCurves().end()),
                         [](const testing::TestParamInfo<Curve>& param) {
                           std::string name;
                           for (char c : param.param.name) {
                             if (std::isalnum(static_cast<unsigned char>(c))) name += c;
                           }
                           return name;
                         });

// A key names its curve by the whole OID: one that only starts like a
// record's, or goes on after it, names none.
TEST(Curves, FoundByTheWholeOid) {
  ASSERT_FALSE(supportedCurves().empty());
  for (const Curve& curve : supportedCurves()) {
    SCOPED_TRACE(curve.name);
    EXPECT_EQ(findCurve(curve.oid), &curve);
    EXPECT_EQ(findCurve(curve.oid.first(curve.oid.size() - 1)), nullptr);
    Bytes longer(curve.oid.begin(), curve.oid.end());
    longer.push_back(0x01);
    EXPECT_EQ(findCurve(longer), nullptr);
    Bytes changed(curve.oid.begin(), curve.oid.end());
    changed.back() ^= 0x01;
    EXPECT_NE(findCurve(changed), &curve);
  }
  EXPECT_EQ(findCurve({}), nullptr);
}

}  // namespace

}  // namespace ec
