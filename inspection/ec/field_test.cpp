#include "inspection/ec/field.h"

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/ec.h>
#include <openssl/obj_mac.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

namespace ec {

namespace {

struct BnFree {
  void operator()(BIGNUM* bn) const { BN_free(bn); }
};
struct CtxFree {
  void operator()(BN_CTX* ctx) const { BN_CTX_free(ctx); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;

std::string hex(const BIGNUM* bn) {
  char* text = BN_bn2hex(bn);
  std::string r(text);
  OPENSSL_free(text);
  return r;
}

// `value` in limbs of Bits bits, read back from its big-endian bytes the
// way a coordinate is read.
template <size_t N, unsigned Bits>
Limbs<N> toLimbs(const BIGNUM* value) {
  constexpr size_t kSize = (Bits * N + 7) / 8;
  uint8_t bytes[kSize];
  EXPECT_EQ(BN_bn2binpad(value, bytes, kSize), static_cast<int>(kSize));
  return limbsFromWords<N, Bits>(wordsFromBigEndian<kSize>(bytes));
}

template <size_t N, unsigned Bits>
Bn fromLimbs(const Limbs<N>& limbs) {
  Bn r(BN_new());
  Bn limb(BN_new());
  for (size_t k = N; k-- > 0;) {
    BN_lshift(r.get(), r.get(), static_cast<int>(Bits));
    BN_set_word(limb.get(), limbs[k]);
    BN_add(r.get(), r.get(), limb.get());
  }
  return r;
}

template <size_t N>
Limbs<N> operator+(const Limbs<N>& a, const Limbs<N>& b) {
  Limbs<N> r{};
  for (size_t k = 0; k < N; ++k) r[k] = a[k] + b[k];
  return r;
}

// The field prime of curve `nid`, and a set of operands below it where
// carries and the final subtractions turn: 0 to 3, p - 1, p - 2, halves of p,
// the limb boundaries and their neighbours, and random values.
struct Operands {
  Bn p{BN_new()};
  std::vector<Bn> values;
};

Operands operandsFor(int nid, unsigned bits, size_t limbs, uint64_t seed) {
  Operands r;
  std::unique_ptr<BN_CTX, CtxFree> ctx(BN_CTX_new());
  std::unique_ptr<EC_GROUP, decltype(&EC_GROUP_free)> group(EC_GROUP_new_by_curve_name(nid), EC_GROUP_free);
  EXPECT_NE(group, nullptr);
  EXPECT_EQ(EC_GROUP_get_curve(group.get(), r.p.get(), nullptr, nullptr, ctx.get()), 1);
  auto add = [&r](Bn value) { r.values.push_back(std::move(value)); };
  for (unsigned small : {0u, 1u, 2u, 3u}) {
    add(Bn(BN_new()));
    BN_set_word(r.values.back().get(), small);
  }
  for (unsigned below : {1u, 2u}) {
    add(Bn(BN_dup(r.p.get())));
    BN_sub_word(r.values.back().get(), below);
  }
  add(Bn(BN_dup(r.p.get())));
  BN_rshift1(r.values.back().get(), r.values.back().get());
  add(Bn(BN_dup(r.values.back().get())));
  BN_add_word(r.values.back().get(), 1);
  for (size_t k = 1; k < limbs; ++k) {
    add(Bn(BN_new()));
    BN_set_bit(r.values.back().get(), static_cast<int>(bits * k));
    BN_nnmod(r.values.back().get(), r.values.back().get(), r.p.get(), ctx.get());
    add(Bn(BN_dup(r.values.back().get())));
    BN_sub_word(r.values.back().get(), 1);
  }
  std::mt19937_64 rng(seed);
  for (int i = 0; i < 8; ++i) {
    std::vector<uint8_t> bytes(static_cast<size_t>(BN_num_bytes(r.p.get())));
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng());
    add(Bn(BN_bin2bn(bytes.data(), static_cast<int>(bytes.size()), nullptr)));
    BN_nnmod(r.values.back().get(), r.values.back().get(), r.p.get(), ctx.get());
  }
  return r;
}

// Montgomery arithmetic for curve `nid` in N limbs of Bits bits, against
// libcrypto's bignums; the sums go in the way the curve check feeds them.
template <size_t N, unsigned Bits>
void checkMontgomery(int nid, uint64_t seed) {
  Operands operands = operandsFor(nid, Bits, N, seed);
  const BIGNUM* p = operands.p.get();
  const Field<N, Bits> f = makeField<N, Bits>(hex(p));
  ASSERT_EQ(f.p, (toLimbs<N, Bits>(p)));
  EXPECT_EQ(f.p[0] * f.pInv & f.kMask, f.kMask);  // p * pInv = -1 modulo 2^Bits

  std::unique_ptr<BN_CTX, CtxFree> ctx(BN_CTX_new());
  Bn rInverse(BN_new());
  BN_set_bit(rInverse.get(), static_cast<int>(Bits * N));
  ASSERT_NE(BN_mod_inverse(rInverse.get(), rInverse.get(), p, ctx.get()), nullptr);
  Bn want(BN_new());
  for (const Bn& a : operands.values) {
    Limbs<N> x = toLimbs<N, Bits>(a.get());
    EXPECT_EQ(squareColumns(x), mulColumns(x, x)) << hex(a.get());
    for (const Bn& b : operands.values) {
      SCOPED_TRACE(testing::Message() << "a=" << hex(a.get()) << " b=" << hex(b.get()));
      Limbs<N> y = toLimbs<N, Bits>(b.get());
      BN_mod_mul(want.get(), a.get(), b.get(), p, ctx.get());
      BN_mod_mul(want.get(), want.get(), rInverse.get(), p, ctx.get());
      EXPECT_EQ(reduceOnce(montMul(x, y, f), f), (toLimbs<N, Bits>(want.get())));
      // (a + b)^2 + b, in columns without carries, then reduced: larger
      // than anything the curve check reduces.
      Columns<N> t = mulColumns(x + y, x + y);
      for (size_t k = 0; k < N; ++k) t[k] += y[k];
      BN_add(want.get(), a.get(), b.get());
      BN_sqr(want.get(), want.get(), ctx.get());
      BN_add(want.get(), want.get(), b.get());
      BN_mod_mul(want.get(), want.get(), rInverse.get(), p, ctx.get());
      EXPECT_EQ(reduceOnce(montReduce(t, f), f), (toLimbs<N, Bits>(want.get())));
    }
  }
}

TEST(Field, MontgomeryMatchesLibcrypto) {
  {
    SCOPED_TRACE("P-224");
    checkMontgomery<4, 57>(NID_secp224r1, 224);
  }
  {
    SCOPED_TRACE("P-256");
    checkMontgomery<5, 52>(NID_X9_62_prime256v1, 256);
  }
  {
    SCOPED_TRACE("P-384");
    checkMontgomery<7, 56>(NID_secp384r1, 384);
  }
}

TEST(Field, P521MatchesLibcrypto) {
  Operands operands = operandsFor(NID_secp521r1, FieldP521::kBits, FieldP521::kLimbs, 521);
  const BIGNUM* p = operands.p.get();
  std::unique_ptr<BN_CTX, CtxFree> ctx(BN_CTX_new());
  Bn want(BN_new());
  for (const Bn& a : operands.values) {
    Limbs<9> x = toLimbs<9, 58>(a.get());
    EXPECT_EQ(squareColumns(x), mulColumns(x, x)) << hex(a.get());
    for (const Bn& b : operands.values) {
      SCOPED_TRACE(testing::Message() << "a=" << hex(a.get()) << " b=" << hex(b.get()));
      Limbs<9> y = toLimbs<9, 58>(b.get());
      BN_mod_mul(want.get(), a.get(), b.get(), p, ctx.get());
      EXPECT_EQ(reduceP521(mulColumns(x, y)), (toLimbs<9, 58>(want.get())));
      // The largest input the curve check makes: (a + b) * a + 2b.
      Columns<9> t = mulColumns(x + y, x);
      for (size_t k = 0; k < 9; ++k) t[k] += 2 * y[k];
      BN_add(want.get(), a.get(), b.get());
      BN_mul(want.get(), want.get(), a.get(), ctx.get());
      BN_add(want.get(), want.get(), b.get());
      BN_add(want.get(), want.get(), b.get());
      BN_nnmod(want.get(), want.get(), p, ctx.get());
      EXPECT_EQ(reduceP521(t), (toLimbs<9, 58>(want.get())));
    }
  }
  // Exactly p, and a multiple of it, reduce to 0.
  Limbs<9> pLimbs = toLimbs<9, 58>(p);
  EXPECT_EQ(reduceP521(mulColumns(pLimbs, Limbs<9>{1})), Limbs<9>{});
  EXPECT_EQ(reduceP521(mulColumns(pLimbs, Limbs<9>{5})), Limbs<9>{});
}

p256::Limbs toP256(const BIGNUM* value) {
  uint8_t bytes[32];
  EXPECT_EQ(BN_bn2binpad(value, bytes, sizeof bytes), 32);
  return wordsFromBigEndian<32>(bytes);
}

Bn fromP256(const p256::Limbs& limbs) {
  uint8_t bytes[32];
  for (size_t i = 0; i < 32; ++i) bytes[31 - i] = static_cast<uint8_t>(limbs[i / 8] >> (8 * (i % 8)));
  return Bn(BN_bin2bn(bytes, sizeof bytes, nullptr));
}

// P-256's word reduction against libcrypto's bignums: a product reduced is
// congruent to it, and the columns the curve check makes, a b - b^2 + b - 3a
// word by word, hold a multiple of p exactly when libcrypto says so.
TEST(Field, P256MatchesLibcrypto) {
  Operands operands = operandsFor(NID_X9_62_prime256v1, 64, 4, 256);
  const BIGNUM* p = operands.p.get();
  ASSERT_EQ(p256::kP, toP256(p));
  // Above p too: a reduced value may be.
  operands.values.push_back(Bn(BN_new()));
  BN_set_bit(operands.values.back().get(), 256);
  BN_sub_word(operands.values.back().get(), 1);
  std::unique_ptr<BN_CTX, CtxFree> ctx(BN_CTX_new());
  Bn want(BN_new());
  Bn got(BN_new());
  for (const Bn& a : operands.values) {
    p256::Limbs x = toP256(a.get());
    EXPECT_EQ(p256::square(x), p256::mul(x, x)) << hex(a.get());
    for (const Bn& b : operands.values) {
      SCOPED_TRACE(testing::Message() << "a=" << hex(a.get()) << " b=" << hex(b.get()));
      p256::Limbs y = toP256(b.get());
      BN_mod_mul(want.get(), a.get(), b.get(), p, ctx.get());
      got = fromP256(p256::reduce(p256::mul(x, y)));
      BN_nnmod(got.get(), got.get(), p, ctx.get());
      EXPECT_EQ(BN_cmp(got.get(), want.get()), 0) << hex(got.get());

      p256::Product xy = p256::mul(x, y);
      p256::Product yy = p256::square(y);
      std::array<int64_t, 16> difference{};
      for (size_t k = 0; k < 16; ++k) difference[k] = p256::word(xy, k) - p256::word(yy, k);
      p256::Words t = p256::fold(difference);
      for (size_t k = 0; k < 8; ++k) t[k] += p256::word(y, k) - 3 * p256::word(x, k);
      // libcrypto's residue of the same, taken off the columns, leaves a multiple of p.
      Bn rest(BN_new());
      BN_mul(want.get(), a.get(), b.get(), ctx.get());
      BN_sqr(rest.get(), b.get(), ctx.get());
      BN_sub(want.get(), want.get(), rest.get());
      BN_add(want.get(), want.get(), b.get());
      BN_sub(want.get(), want.get(), a.get());
      BN_sub(want.get(), want.get(), a.get());
      BN_sub(want.get(), want.get(), a.get());
      BN_nnmod(want.get(), want.get(), p, ctx.get());
      EXPECT_EQ(p256::isMultipleOfP(t), BN_is_zero(want.get()) == 1);
      p256::Limbs residue = toP256(want.get());
      for (size_t k = 0; k < 8; ++k) t[k] -= p256::word(residue, k);
      EXPECT_TRUE(p256::isMultipleOfP(t));
      t[0] += 1;
      EXPECT_FALSE(p256::isMultipleOfP(t));
    }
  }
}

// Reading coordinates: the limbs hold the bytes' value, all of it (a value
// too large for the field stays too large), and compare like the numbers.
TEST(Field, ReadsAndComparesCoordinates) {
  std::mt19937_64 rng(66);
  std::vector<std::vector<uint8_t>> values = {std::vector<uint8_t>(66, 0), std::vector<uint8_t>(66, 0xff)};
  for (size_t top : {0u, 1u, 2u, 63u}) {
    std::vector<uint8_t> bytes(66, 0);
    bytes[top] = 0x80;
    values.push_back(bytes);
  }
  for (int i = 0; i < 6; ++i) {
    std::vector<uint8_t> bytes(66);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng());
    values.push_back(bytes);
  }
  for (const std::vector<uint8_t>& a : values) {
    Bn want(BN_bin2bn(a.data(), static_cast<int>(a.size()), nullptr));
    Limbs<9> x = limbsFromWords<9, 58>(wordsFromBigEndian<66>(a.data()));
    Bn got = fromLimbs<9, 58>(x);
    EXPECT_EQ(BN_cmp(got.get(), want.get()), 0) << hex(want.get()) << " read as " << hex(got.get());
    for (const std::vector<uint8_t>& b : values) {
      Limbs<9> y = limbsFromWords<9, 58>(wordsFromBigEndian<66>(b.data()));
      Bn other(BN_bin2bn(b.data(), static_cast<int>(b.size()), nullptr));
      EXPECT_EQ(lessThan(x, y), BN_cmp(want.get(), other.get()) < 0) << hex(want.get()) << " < " << hex(other.get());
    }
  }
  // A size that is not a whole number of words.
  const uint8_t bytes[28] = {0x80, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20,
                             21, 22, 23, 24, 25, 26, 0xff};
  Bn want(BN_bin2bn(bytes, sizeof bytes, nullptr));
  Bn got = fromLimbs<4, 57>(limbsFromWords<4, 57>(wordsFromBigEndian<28>(bytes)));
  EXPECT_EQ(BN_cmp(got.get(), want.get()), 0) << hex(got.get());
}

TEST(Field, WordsFromHex) {
  constexpr std::array<uint64_t, 2> got = wordsFromHex<2>("01 23456789 ABCDEF00 FFFFFFFF");
  EXPECT_EQ(got, (std::array<uint64_t, 2>{0xABCDEF00FFFFFFFF, 0x0123456789}));
}

}  // namespace

}  // namespace ec
