// Uint128: the unsigned 128-bit integer that the software extended type
// computes its sums, products and quotients in. It is the compiler's own
// unsigned __int128 where the target has one (the 64-bit ones), and
// PortableUint128 elsewhere (the 32-bit ones): two 64-bit halves with the
// same operators, the 64 x 64 -> 128 product from 32-bit pieces and the
// division by a 64-bit divisor in 32-bit digits. BINSLIDE_PORTABLE_UINT128
// takes the portable form where the compiler's exists too, so that both
// forms pass the same tests on one machine.
#pragma once

#include <bit>
#include <cstdint>

struct PortableUint128 {
  std::uint64_t high = 0;
  std::uint64_t low = 0;

  constexpr PortableUint128() = default;
  // Implicit, so that a 64-bit value mixes into an expression as it would
  // with the built-in type.
  constexpr PortableUint128(std::uint64_t value) : low(value) {}
  constexpr PortableUint128(std::uint64_t high_, std::uint64_t low_) : high(high_), low(low_) {}
  // The low 64 bits, as the built-in type's conversion gives them.
  constexpr explicit operator std::uint64_t() const { return low; }
};

// Shifts by 0 to 127 places, as the built-in type defines them.
constexpr PortableUint128 operator<<(PortableUint128 x, int places) {
  if (places == 0) return x;
  if (places >= 64) return {x.low << (places - 64), 0};
  return {(x.high << places) | (x.low >> (64 - places)), x.low << places};
}
constexpr PortableUint128 operator>>(PortableUint128 x, int places) {
  if (places == 0) return x;
  if (places >= 64) return {0, x.high >> (places - 64)};
  return {x.high >> places, (x.low >> places) | (x.high << (64 - places))};
}
constexpr PortableUint128 operator|(PortableUint128 a, PortableUint128 b) { return {a.high | b.high, a.low | b.low}; }
constexpr PortableUint128 operator&(PortableUint128 a, PortableUint128 b) { return {a.high & b.high, a.low & b.low}; }
// Sums and differences modulo 2^128.
constexpr PortableUint128 operator+(PortableUint128 a, PortableUint128 b) {
  const std::uint64_t low = a.low + b.low;
  return {a.high + b.high + (low < a.low ? 1 : 0), low};
}
constexpr PortableUint128 operator-(PortableUint128 a, PortableUint128 b) {
  return {a.high - b.high - (a.low < b.low ? 1 : 0), a.low - b.low};
}
constexpr bool operator==(PortableUint128 a, PortableUint128 b) { return a.high == b.high && a.low == b.low; }
constexpr bool operator!=(PortableUint128 a, PortableUint128 b) { return !(a == b); }
constexpr bool operator<(PortableUint128 a, PortableUint128 b) {
  return a.high != b.high ? a.high < b.high : a.low < b.low;
}
constexpr PortableUint128& operator<<=(PortableUint128& x, int places) { return x = x << places; }

// The whole product of two 64-bit values, from four 32 x 32 -> 64 products.
constexpr PortableUint128 WideProduct(std::uint64_t a, std::uint64_t b) {
  constexpr std::uint64_t kHalf = 0xFFFFFFFFu;
  const std::uint64_t a0 = a & kHalf, a1 = a >> 32;
  const std::uint64_t b0 = b & kHalf, b1 = b >> 32;
  const std::uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
  // At most 3 * (2^32 - 1): no carry is lost.
  const std::uint64_t middle = (p00 >> 32) + (p01 & kHalf) + (p10 & kHalf);
  return {p11 + (p01 >> 32) + (p10 >> 32) + (middle >> 32), (middle << 32) | (p00 & kHalf)};
}

// The product modulo 2^128 (the built-in type's), of which the software type
// only ever multiplies by a 64-bit factor.
constexpr PortableUint128 operator*(PortableUint128 a, std::uint64_t b) {
  PortableUint128 product = WideProduct(a.low, b);
  product.high += a.high * b;
  return product;
}

namespace unsigned_128_detail {

struct NarrowQuotient {
  std::uint64_t quotient;
  std::uint64_t remainder;
};

// (high * 2^64 + low) / divisor for high < divisor, so that the quotient fits
// 64 bits: long division in base 2^32 after shifting the divisor's top bit to
// bit 63, each quotient digit estimated from the top digits and corrected at
// most twice (Knuth's algorithm D, in the form of Hacker's Delight's divlu).
constexpr NarrowQuotient DivideNarrow(std::uint64_t high, std::uint64_t low, std::uint64_t divisor) {
  constexpr std::uint64_t kBase = std::uint64_t{1} << 32;
  const int shift = std::countl_zero(divisor);
  divisor <<= shift;
  const std::uint64_t d1 = divisor >> 32, d0 = divisor & (kBase - 1);
  const std::uint64_t top = (high << shift) | (shift != 0 ? low >> (64 - shift) : 0);
  const std::uint64_t rest = low << shift;
  const std::uint64_t n1 = rest >> 32, n0 = rest & (kBase - 1);

  std::uint64_t q1 = top / d1;
  std::uint64_t estimate = top - q1 * d1;
  while (q1 >= kBase || q1 * d0 > ((estimate << 32) | n1)) {
    --q1;
    estimate += d1;
    if (estimate >= kBase) break;
  }
  const std::uint64_t middle = (top << 32) + n1 - q1 * divisor;  // modulo 2^64: the true value fits
  std::uint64_t q0 = middle / d1;
  estimate = middle - q0 * d1;
  while (q0 >= kBase || q0 * d0 > ((estimate << 32) | n0)) {
    --q0;
    estimate += d1;
    if (estimate >= kBase) break;
  }
  const std::uint64_t remainder = ((middle << 32) + n0 - q0 * divisor) >> shift;
  return {(q1 << 32) | q0, remainder};
}

}  // namespace unsigned_128_detail

// Division by a non-zero 64-bit divisor, truncating as the built-in type's.
constexpr PortableUint128 operator/(PortableUint128 dividend, std::uint64_t divisor) {
  const std::uint64_t high = dividend.high / divisor;
  return {high, unsigned_128_detail::DivideNarrow(dividend.high % divisor, dividend.low, divisor).quotient};
}

#if defined(__SIZEOF_INT128__) && !defined(BINSLIDE_PORTABLE_UINT128)
__extension__ typedef unsigned __int128 Uint128;
#else
using Uint128 = PortableUint128;
#endif
