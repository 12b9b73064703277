#pragma once

// Arithmetic modulo an odd prime p on numbers held as N limbs of `Bits` bits
// each, least significant first, with Bits well below 64. The spare bits let
// the products of a multiplication add up per column in 128 bits and carry
// once per column, instead of a carry chain per product. Nothing here needs
// to be constant time: it only ever sees public keys. With N, Bits and p
// known at compile time, every loop unrolls into straight-line code (the
// pragmas make GCC unroll the nested loops of the products fully; without
// them the curve check takes half as many instructions again).

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace ec {

__extension__ typedef unsigned __int128 Uint128;

template <size_t N>
using Limbs = std::array<uint64_t, N>;

// A product before its carries: column k weighs 2^(Bits k).
template <size_t N>
using Columns = std::array<Uint128, 2 * N>;

template <size_t N, unsigned Bits>
struct Field {
  static_assert(Bits >= 40 && Bits <= 60);
  static constexpr size_t kLimbs = N;
  static constexpr unsigned kBits = Bits;
  static constexpr uint64_t kMask = (uint64_t{1} << Bits) - 1;
  Limbs<N> p;
  uint64_t pInv;  // -p^-1 mod 2^Bits, for Montgomery reduction
};

// Big-endian upper-case hex digits, spaces ignored, as 64-bit words, least
// significant first; in a constant, more digits than fit fail to compile.
template <size_t W>
constexpr std::array<uint64_t, W> wordsFromHex(std::string_view hex) {
  std::array<uint64_t, W> r{};
  size_t bit = 0;
  for (size_t i = hex.size(); i-- > 0;) {
    char c = hex[i];
    if (c == ' ') continue;
    uint64_t digit = c <= '9' ? static_cast<uint64_t>(c - '0') : static_cast<uint64_t>(c - 'A' + 10);
    r[bit / 64] |= digit << (bit % 64);
    bit += 4;
  }
  return r;
}

// The `Size` big-endian bytes at `bytes` as 64-bit words, least significant
// first.
template <size_t Size>
std::array<uint64_t, (Size + 7) / 8> wordsFromBigEndian(const uint8_t* bytes) {
  std::array<uint64_t, (Size + 7) / 8> r{};
  for (size_t i = 0; i < Size / 8; ++i) {
    uint64_t word;
    std::memcpy(&word, bytes + Size - 8 * (i + 1), sizeof word);
    r[i] = std::endian::native == std::endian::little ? __builtin_bswap64(word) : word;
  }
  for (size_t i = 0; i < Size % 8; ++i) r[Size / 8] = r[Size / 8] << 8 | bytes[i];
  return r;
}

// `words` cut into limbs of Bits bits. The top limb takes every bit left, so
// that a number too large for the field stays too large; it must hold them
// all, so the number must be below 2^(Bits (N - 1) + 64).
template <size_t N, unsigned Bits, size_t W>
constexpr Limbs<N> limbsFromWords(const std::array<uint64_t, W>& words) {
  Limbs<N> r{};
  for (size_t k = 0; k < N; ++k) {
    size_t word = Bits * k / 64;
    size_t shift = Bits * k % 64;
    uint64_t v = word < W ? words[word] >> shift : 0;
    if (shift != 0 && word + 1 < W) v |= words[word + 1] << (64 - shift);
    r[k] = k + 1 < N ? v & Field<N, Bits>::kMask : v;
  }
  return r;
}

template <size_t N, unsigned Bits>
constexpr Field<N, Bits> makeField(std::string_view pHex) {
  Limbs<N> p = limbsFromWords<N, Bits>(wordsFromHex<(Bits * N + 63) / 64>(pHex));
  // Newton's iteration doubles the correct low bits of p^-1 each step; an
  // odd p is its own inverse modulo 8, so five steps reach 96 bits.
  uint64_t inv = p[0];
  for (int i = 0; i < 5; ++i) inv *= 2 - p[0] * inv;
  return {p, (0 - inv) & Field<N, Bits>::kMask};
}

// Whether a < b, for numbers whose limbs below the top one are under 2^Bits.
template <size_t N>
constexpr bool lessThan(const Limbs<N>& a, const Limbs<N>& b) {
  for (size_t k = N; k-- > 0;) {
    if (a[k] != b[k]) return a[k] < b[k];
  }
  return false;
}

// a - b modulo 2^(Bits N), for limbs under 2^Bits; returns the borrow out.
template <unsigned Bits, size_t N>
constexpr uint64_t subLimbs(Limbs<N>& r, const Limbs<N>& a, const Limbs<N>& b) {
  uint64_t borrow = 0;
  for (size_t k = 0; k < N; ++k) {
    uint64_t d = a[k] - b[k] - borrow;
    borrow = d >> 63;
    r[k] = d & ((uint64_t{1} << Bits) - 1);
  }
  return borrow;
}

// a mod p for a < 2p.
template <size_t N, unsigned Bits>
constexpr Limbs<N> reduceOnce(const Limbs<N>& a, const Field<N, Bits>& f) {
  Limbs<N> d{};
  return subLimbs<Bits>(d, a, f.p) == 0 ? d : a;
}

// a * b by columns; limbs below 2^60 keep each column below 2^128.
template <size_t N>
constexpr Columns<N> mulColumns(const Limbs<N>& a, const Limbs<N>& b) {
  Columns<N> t{};
#pragma GCC unroll 32
  for (size_t k = 0; k < 2 * N - 1; ++k) {
#pragma GCC unroll 32
    for (size_t i = k < N ? 0 : k - N + 1; i <= k && i < N; ++i) t[k] += Uint128{a[i]} * b[k - i];
  }
  return t;
}

// a * a by columns, with each cross product computed once, against a doubled
// limb.
template <size_t N>
constexpr Columns<N> squareColumns(const Limbs<N>& a) {
  Columns<N> t{};
#pragma GCC unroll 32
  for (size_t k = 0; k < 2 * N - 1; ++k) {
#pragma GCC unroll 32
    for (size_t i = k < N ? 0 : k - N + 1; 2 * i < k; ++i) t[k] += Uint128{a[i]} * (2 * a[k - i]);
    if (k % 2 == 0) t[k] += Uint128{a[k / 2]} * a[k / 2];
  }
  return t;
}

// t * 2^(-Bits N) mod p, or that plus p, for t < p * 2^(Bits N) and
// 2p < 2^(Bits N) (Montgomery reduction, leaving the last subtraction to
// whoever needs it), column by column: on each of the low N columns, adding
// q * p with the right q clears its Bits bits; the high N columns are then
// the result.
template <size_t N, unsigned Bits>
constexpr Limbs<N> montReduce(const Columns<N>& t, const Field<N, Bits>& f) {
  constexpr uint64_t kMask = Field<N, Bits>::kMask;
  Limbs<N> q{};
  Limbs<N> r{};
  Uint128 acc = 0;
#pragma GCC unroll 32
  for (size_t k = 0; k < 2 * N; ++k) {
    acc += t[k];
#pragma GCC unroll 32
    for (size_t i = k < N ? 0 : k - N + 1; i < k && i < N; ++i) acc += Uint128{q[i]} * f.p[k - i];
    if (k < N) {
      q[k] = static_cast<uint64_t>(acc) * f.pInv & kMask;
      acc += Uint128{q[k]} * f.p[0];
    } else {
      r[k - N] = static_cast<uint64_t>(acc) & kMask;
    }
    acc >>= Bits;
  }
  // The sum is below 2p * 2^(Bits N), so r < 2p.
  return r;
}

// a * b * 2^(-Bits N) mod p, or that plus p, for a, b < 2p and
// 4p < 2^(Bits N) (Montgomery multiplication).
template <size_t N, unsigned Bits>
constexpr Limbs<N> montMul(const Limbs<N>& a, const Limbs<N>& b, const Field<N, Bits>& f) {
  return montReduce(mulColumns(a, b), f);
}

// The field of p = 2^521 - 1 in nine limbs of 58 bits.
using FieldP521 = Field<9, 58>;

// t mod (2^521 - 1), for columns below 2^122: what lies past 2^521 folds back
// onto the bottom, since 2^521 is 1 modulo the prime (so column 9 + k, at
// 2^522 * 2^(58k), adds twice onto column k).
constexpr Limbs<9> reduceP521(const Columns<9>& t) {
  constexpr uint64_t kMask = FieldP521::kMask;
  constexpr uint64_t kTopMask = kMask >> 1;  // limb 8 holds bits 464 to 520
  Limbs<9> r{};
  Uint128 acc = 0;
#pragma GCC unroll 32
  for (size_t k = 0; k < 9; ++k) {
    acc += t[k] + 2 * t[k + 9];
    r[k] = static_cast<uint64_t>(acc) & kMask;
    acc >>= 58;
  }
  // Past 2^521 now: acc * 2^522 and the top bit of limb 8, under 2^68.
  Uint128 over = acc << 1 | r[8] >> 57;
  r[8] &= kTopMask;
#pragma GCC unroll 32
  for (size_t k = 0; k < 9; ++k) {
    over += r[k];
    r[k] = static_cast<uint64_t>(over) & kMask;
    over >>= 58;
  }
  // Below 2^521 + 2^69 now, so at most one more 2^521 folds.
  uint64_t carry = r[8] >> 57;
  r[8] &= kTopMask;
#pragma GCC unroll 32
  for (size_t k = 0; k < 9; ++k) {
    r[k] += carry;
    carry = r[k] >> 58;
    r[k] &= kMask;
  }
  // Now at most p, which is 0.
  constexpr Limbs<9> kP{kMask, kMask, kMask, kMask, kMask, kMask, kMask, kMask, kTopMask};
  return r == kP ? Limbs<9>{} : r;
}

// The field of P-256's p = 2^256 - 2^224 + 2^192 + 2^96 - 1 in four 64-bit
// limbs. Its form lets a product be reduced by adding and subtracting its
// 32-bit words (FIPS 186-4 D.2.3) instead of by the multiplications of a
// Montgomery reduction; and with no factor of R to match, one reduction
// takes a sum and a difference of products together.
namespace p256 {

using Limbs = std::array<uint64_t, 4>;
using Product = std::array<uint64_t, 8>;
// A number as signed columns of 32-bit weight: column k weighs 2^(32 k).
using Words = std::array<int64_t, 8>;

inline constexpr Limbs kP{0xffffffffffffffff, 0x00000000ffffffff, 0, 0xffffffff00000001};

// The sum of a product's column, in three words: the products of four
// limbs add up to below 2^130.
struct Column {
  Uint128 low = 0;
  uint64_t high = 0;

  constexpr void add(Uint128 product) {
    low += product;
    high += low < product ? 1 : 0;
  }
  // The column's low word, the rest carried into the next column.
  constexpr uint64_t take() {
    auto word = static_cast<uint64_t>(low);
    low = low >> 64 | Uint128{high} << 64;
    high = 0;
    return word;
  }
};

// a * b, all 512 bits of it, column by column.
constexpr Product mul(const Limbs& a, const Limbs& b) {
  Product r{};
  Column column;
#pragma GCC unroll 8
  for (size_t k = 0; k < 7; ++k) {
#pragma GCC unroll 4
    for (size_t i = k < 4 ? 0 : k - 3; i <= k && i < 4; ++i) column.add(Uint128{a[i]} * b[k - i]);
    r[k] = column.take();
  }
  r[7] = column.take();
  return r;
}

// a * a, with each cross product computed once and added twice.
constexpr Product square(const Limbs& a) {
  Product r{};
  Column column;
#pragma GCC unroll 8
  for (size_t k = 0; k < 7; ++k) {
#pragma GCC unroll 4
    for (size_t i = k < 4 ? 0 : k - 3; 2 * i < k; ++i) {
      Uint128 product = Uint128{a[i]} * a[k - i];
      column.add(product);
      column.add(product);
    }
    if (k % 2 == 0) column.add(Uint128{a[k / 2]} * a[k / 2]);
    r[k] = column.take();
  }
  r[7] = column.take();
  return r;
}

// 32-bit word k of `t`.
template <size_t N>
constexpr int64_t word(const std::array<uint64_t, N>& t, size_t k) {
  return static_cast<int64_t>(static_cast<uint32_t>(t[k / 2] >> (32 * (k % 2))));
}

// The words c[0..15] of a number below 2^512, or signed differences of
// such words, folded into eight columns congruent to it modulo p: what lies
// at 2^256 and above comes back by 2^256 = 2^224 - 2^192 - 2^96 + 1 (mod p).
// Each column is the sum of at most ten words.
constexpr Words fold(const std::array<int64_t, 16>& c) {
  return {
      c[0] + c[8] + c[9] - c[11] - c[12] - c[13] - c[14],
      c[1] + c[9] + c[10] - c[12] - c[13] - c[14] - c[15],
      c[2] + c[10] + c[11] - c[13] - c[14] - c[15],
      c[3] + 2 * (c[11] + c[12]) + c[13] - c[15] - c[8] - c[9],
      c[4] + 2 * (c[12] + c[13]) + c[14] - c[9] - c[10],
      c[5] + 2 * (c[13] + c[14]) + c[15] - c[10] - c[11],
      c[6] + 3 * c[14] + 2 * c[15] + c[13] - c[8] - c[9],
      c[7] + 3 * c[15] + c[8] - c[10] - c[11] - c[12] - c[13],
  };
}

// Columns below 2^40 in size carried into words of 32 bits holding a number
// congruent to theirs modulo p, at least 0 and below 2^256. Whatever carries
// past the top folds back as in fold(): the first carry is below 2^10 in
// size, which leaves the number within 2^234 of [0, 2^256), so that a
// second fold at most lands it inside.
constexpr void carry(Words& w) {
  for (;;) {
    int64_t up = 0;
#pragma GCC unroll 8
    for (size_t k = 0; k < 8; ++k) {
      int64_t v = w[k] + up;
      w[k] = v & 0xffffffff;
      up = v >> 32;  // rounds down, for a negative column too
    }
    if (up == 0) return;
    w[0] += up;
    w[3] -= up;
    w[6] -= up;
    w[7] += up;
  }
}

// `t` modulo p, or that plus p: below 2^256 in any case.
constexpr Limbs reduce(const Product& t) {
  std::array<int64_t, 16> c{};
  for (size_t k = 0; k < 16; ++k) c[k] = word(t, k);
  Words w = fold(c);
  carry(w);
  Limbs r{};
  for (size_t k = 0; k < 4; ++k) r[k] = static_cast<uint64_t>(w[2 * k]) | static_cast<uint64_t>(w[2 * k + 1]) << 32;
  return r;
}

// Whether columns below 2^40 in size hold a multiple of p: once carried,
// below 2^256 and so below 2p, only 0 and p itself are.
constexpr bool isMultipleOfP(Words w) {
  carry(w);
  constexpr Words kPWords{0xffffffff, 0xffffffff, 0xffffffff, 0, 0, 0, 1, 0xffffffff};
  return w == Words{} || w == kPWords;
}

}  // namespace p256

}  // namespace ec
