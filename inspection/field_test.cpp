/*
 * Checks the limb arithmetic against libcrypto's. Operands are built as BIGNUMs, converted to
 * limbs for the functions under test, and libcrypto's answer is converted the same way before
 * comparing. Two smaller tests need no libcrypto: one checks the Montgomery constant by its
 * defining product, the other the hex parser against known limbs.
 */
#include "inspection/field.h"

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/crypto.h>
#include <openssl/obj_mac.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

struct BnFree {
  void operator()(BIGNUM* bn) const { BN_free(bn); }
};
struct CtxFree {
  void operator()(BN_CTX* ctx) const { BN_CTX_free(ctx); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;

// BN_bn2hex returns an allocated string, so it is copied and then released with OPENSSL_free.
std::string hex(const BIGNUM* bn) {
  char* text = BN_bn2hex(bn);
  std::string r(text);
  OPENSSL_free(text);
  return r;
}

template <size_t N>
Limbs<N> toLimbs(const BIGNUM* bn) {
  uint8_t bytes[8 * N];
  // The call pads with zeros up to 8N bytes and returns -1 if the number does not fit. Byte 9, for
  // example, then lands in bits 8 to 15 of limb 1.
  EXPECT_EQ(BN_bn2lebinpad(bn, bytes, sizeof bytes), static_cast<int>(sizeof bytes));
  Limbs<N> r{};
  for (size_t i = 0; i < sizeof bytes; ++i) r[i / 8] |= uint64_t{bytes[i]} << (8 * (i % 8));
  return r;
}

template <size_t N>
Bn fromLimbs(const Limbs<N>& limbs) {
  uint8_t bytes[8 * N];
  for (size_t i = 0; i < sizeof bytes; ++i) bytes[i] = static_cast<uint8_t>(limbs[i / 8] >> (8 * (i % 8)));
  return Bn(BN_lebin2bn(bytes, sizeof bytes, nullptr));
}

// Every pair of operands drawn from the values where carries and the final
// subtractions turn (0, 1, p - 1, limb boundaries, halves of p) plus random
// ones, checked against libcrypto's bignum arithmetic.
template <size_t N>
void checkAgainstLibcrypto(int nid, uint64_t seed) {
  std::unique_ptr<BN_CTX, CtxFree> ctx(BN_CTX_new());
  std::unique_ptr<EC_GROUP, decltype(&EC_GROUP_free)> group(EC_GROUP_new_by_curve_name(nid), EC_GROUP_free);
  ASSERT_NE(group, nullptr);
  Bn p(BN_new());
  ASSERT_EQ(EC_GROUP_get_curve(group.get(), p.get(), nullptr, nullptr, ctx.get()), 1);
  Modulus<N> m = makeModulus<N>(toLimbs<N>(p.get()));
  EXPECT_EQ(m.p[0] * m.pInv, ~uint64_t{0});

  // montMul leaves a factor of 2^(-64N) in its result, so the expected product is multiplied by
  // this inverse too.
  Bn rInverse(BN_new());
  BN_set_bit(rInverse.get(), 64 * N);
  ASSERT_NE(BN_mod_inverse(rInverse.get(), rInverse.get(), p.get(), ctx.get()), nullptr);

  std::vector<Bn> values;
  for (unsigned small : {0u, 1u, 2u, 3u}) {
    values.emplace_back(BN_new());
    BN_set_word(values.back().get(), small);
  }
  for (unsigned below : {1u, 2u}) {
    values.emplace_back(BN_dup(p.get()));
    BN_sub_word(values.back().get(), below);
  }
  // p is odd, so the shift gives (p - 1) / 2 and the next value is (p + 1) / 2. Their sum is
  // exactly p, which addMod must reduce to 0.
  values.emplace_back(BN_dup(p.get()));
  BN_rshift1(values.back().get(), values.back().get());
  values.emplace_back(BN_dup(values.back().get()));
  BN_add_word(values.back().get(), 1);
  // A power of two has a single bit set, and one less fills the limbs below it, so carries and
  // borrows run across whole limbs.
  for (int bit : {63, 64, 128, 64 * static_cast<int>(N - 1)}) {
    values.emplace_back(BN_new());
    BN_set_bit(values.back().get(), bit);
    BN_nnmod(values.back().get(), values.back().get(), p.get(), ctx.get());
    values.emplace_back(BN_dup(values.back().get()));
    BN_sub_word(values.back().get(), 1);
  }
  std::mt19937_64 rng(seed);
  for (int i = 0; i < 8; ++i) {
    Limbs<N> random{};
    for (uint64_t& limb : random) limb = rng();
    values.push_back(fromLimbs(random));
    // The functions under test require operands below p, and random limbs may exceed it.
    BN_nnmod(values.back().get(), values.back().get(), p.get(), ctx.get());
  }

  Bn want(BN_new());
  for (const Bn& a : values) {
    for (const Bn& b : values) {
      SCOPED_TRACE(testing::Message() << "a=" << hex(a.get()) << " b=" << hex(b.get()));
      Limbs<N> x = toLimbs<N>(a.get());
      Limbs<N> y = toLimbs<N>(b.get());

      BN_mod_mul(want.get(), a.get(), b.get(), p.get(), ctx.get());
      BN_mod_mul(want.get(), want.get(), rInverse.get(), p.get(), ctx.get());
      EXPECT_EQ(montMul(x, y, m), toLimbs<N>(want.get()));
      BN_mod_add(want.get(), a.get(), b.get(), p.get(), ctx.get());
      EXPECT_EQ(addMod(x, y, m), toLimbs<N>(want.get()));
      BN_mod_sub(want.get(), a.get(), b.get(), p.get(), ctx.get());
      EXPECT_EQ(subMod(x, y, m), toLimbs<N>(want.get()));
      EXPECT_EQ(lessThan(x, y), BN_cmp(a.get(), b.get()) < 0);
    }
  }
}

// P-256 and P-384 fill their limbs, so a sum can carry out of the top one; P-224 and P-521 leave
// spare high bits, so there only the comparison with p decides.
TEST(Field, MatchesLibcryptoModuloEachCurvePrime) {
  {
    SCOPED_TRACE("P-224");
    checkAgainstLibcrypto<4>(NID_secp224r1, 224);
  }
  {
    SCOPED_TRACE("P-256");
    checkAgainstLibcrypto<4>(NID_X9_62_prime256v1, 256);
  }
  {
    SCOPED_TRACE("P-384");
    checkAgainstLibcrypto<6>(NID_secp384r1, 384);
  }
  {
    SCOPED_TRACE("P-521");
    checkAgainstLibcrypto<9>(NID_secp521r1, 521);
  }
}

TEST(Field, MontgomeryConstantOfAnyOddModulus) {
  std::mt19937_64 rng(7);
  for (int i = 0; i < 1000; ++i) {
    uint64_t odd = rng() | 1;
    EXPECT_EQ(odd * makeModulus<1>({odd}).pInv, ~uint64_t{0}) << odd;
  }
}

// The last 16 digits fill limb 0 and the ten before them go to limb 1; spaces take up no bits.
TEST(Field, LimbsFromHex) {
  constexpr Limbs<2> got = limbsFromHex<2>("01 23456789 ABCDEF00 FFFFFFFF");
  EXPECT_EQ(got, (Limbs<2>{0xABCDEF00FFFFFFFF, 0x0123456789}));
}

}  // namespace
