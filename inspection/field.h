#pragma once

// Arithmetic modulo an odd prime p below 2^(64N), on numbers held as N
// 64-bit limbs, least significant first. Nothing here needs to be constant
// time: it only ever sees public keys.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

__extension__ typedef unsigned __int128 Uint128;

template <size_t N>
using Limbs = std::array<uint64_t, N>;

template <size_t N>
struct Modulus {
  Limbs<N> p;
  uint64_t pInv;  // -p^-1 mod 2^64
};

// r = a + b + carry; returns the carry out.
constexpr uint64_t addCarry(uint64_t a, uint64_t b, uint64_t carry, uint64_t& r) {
  Uint128 s = Uint128{a} + b + carry;
  r = static_cast<uint64_t>(s);
  return static_cast<uint64_t>(s >> 64);
}

// r = a - b - borrow; returns the borrow out.
constexpr uint64_t subBorrow(uint64_t a, uint64_t b, uint64_t borrow, uint64_t& r) {
  Uint128 d = Uint128{a} - b - borrow;
  r = static_cast<uint64_t>(d);
  return static_cast<uint64_t>(d >> 64) & 1;
}

template <size_t N>
constexpr uint64_t addLimbs(Limbs<N>& r, const Limbs<N>& a, const Limbs<N>& b) {
  uint64_t carry = 0;
  for (size_t i = 0; i < N; ++i) carry = addCarry(a[i], b[i], carry, r[i]);
  return carry;
}

template <size_t N>
constexpr uint64_t subLimbs(Limbs<N>& r, const Limbs<N>& a, const Limbs<N>& b) {
  uint64_t borrow = 0;
  for (size_t i = 0; i < N; ++i) borrow = subBorrow(a[i], b[i], borrow, r[i]);
  return borrow;
}

template <size_t N>
constexpr bool lessThan(const Limbs<N>& a, const Limbs<N>& b) {
  Limbs<N> unused{};
  return subLimbs(unused, a, b) != 0;
}

template <size_t N>
constexpr Modulus<N> makeModulus(const Limbs<N>& p) {
  // Newton's iteration doubles the correct low bits of p^-1 each step; an
  // odd p is its own inverse modulo 8, so five steps reach 96 bits.
  uint64_t inv = p[0];
  for (int i = 0; i < 5; ++i) inv *= 2 - p[0] * inv;
  return {p, 0 - inv};
}

// Big-endian upper-case hex digits, spaces ignored; in a constant, more
// digits than fit fail to compile.
template <size_t N>
constexpr Limbs<N> limbsFromHex(std::string_view hex) {
  Limbs<N> r{};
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

// (a + b) mod p for a, b < p.
template <size_t N>
constexpr Limbs<N> addMod(const Limbs<N>& a, const Limbs<N>& b, const Modulus<N>& m) {
  Limbs<N> s{};
  Limbs<N> d{};
  uint64_t carry = addLimbs(s, a, b);
  uint64_t borrow = subLimbs(d, s, m.p);
  return carry != 0 || borrow == 0 ? d : s;
}

// (a - b) mod p for a, b < p.
template <size_t N>
constexpr Limbs<N> subMod(const Limbs<N>& a, const Limbs<N>& b, const Modulus<N>& m) {
  Limbs<N> d{};
  if (subLimbs(d, a, b) != 0) addLimbs(d, d, m.p);
  return d;
}

// a * b * 2^(-64N) mod p for a, b < p (Montgomery multiplication, CIOS).
template <size_t N>
constexpr Limbs<N> montMul(const Limbs<N>& a, const Limbs<N>& b, const Modulus<N>& m) {
  // Each round sets t = (t + a[i] * b + q * p) / 2^64 with q chosen so the
  // division is exact; t stays below 2p, so t[N] is 0 or 1 between rounds.
  std::array<uint64_t, N + 2> t{};
  for (size_t i = 0; i < N; ++i) {
    uint64_t carry = 0;
    for (size_t j = 0; j < N; ++j) {
      Uint128 s = Uint128{a[i]} * b[j] + t[j] + carry;
      t[j] = static_cast<uint64_t>(s);
      carry = static_cast<uint64_t>(s >> 64);
    }
    t[N + 1] = addCarry(t[N], carry, 0, t[N]);

    uint64_t q = t[0] * m.pInv;
    Uint128 s = Uint128{q} * m.p[0] + t[0];
    carry = static_cast<uint64_t>(s >> 64);
    for (size_t j = 1; j < N; ++j) {
      s = Uint128{q} * m.p[j] + t[j] + carry;
      t[j - 1] = static_cast<uint64_t>(s);
      carry = static_cast<uint64_t>(s >> 64);
    }
    uint64_t top = addCarry(t[N], carry, 0, t[N - 1]);
    t[N] = t[N + 1] + top;
  }
  Limbs<N> r{};
  Limbs<N> d{};
  for (size_t j = 0; j < N; ++j) r[j] = t[j];
  uint64_t borrow = subLimbs(d, r, m.p);
  return t[N] != 0 || borrow == 0 ? d : r;
}
