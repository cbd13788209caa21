// The arithmetic of SoftwareExtended: sums, products and quotients in 128-bit
// integers, rounded once; the conversions to float, double and the integers;
// the comparisons; and the raising of the exception flags.
// Divisions: flags | operands | NaNs | arithmetic | conversions | comparisons
#include "runtime/software_extended.h"

#include <bit>
#include <cfenv>
#include <cstdint>
#include <limits>

#include "runtime/unsigned_128.h"

using namespace software_extended_detail;

// ---- flags -------------------------------------------------------------------

// "Inexact" is raised by nearly every operation, so it goes through a double
// addition that is itself inexact: the processor sets its own inexact flag,
// as it does for any rounded operation of the program's. On x86-64 that costs
// about 1 ns where feraiseexcept costs about 75 (bench/software_extended_bench.cpp:
// a chain of products takes 10 ns an operation against 87). The volatile
// accesses keep the compiler from folding the addition away. The other flags
// are rare and take the library's way.
void software_extended_detail::RaiseFlags(int flags) {
  if (flags == FE_INEXACT) {
    volatile double one = 1.0;
    volatile double tiny = 0x1p-80;
    volatile double sum = one + tiny;
    static_cast<void>(sum);
    return;
  }
  std::feraiseexcept(flags);
}

// ---- operands ------------------------------------------------------------------

namespace {

// Unsupported encodings are those the x87 unit refuses as operands with
// "invalid": unnormals (a nonzero exponent below the maximum without the
// integer bit), pseudo-infinities and pseudo-NaNs (the maximum exponent
// without it). Denormals and pseudo-denormals (exponent 0 with the integer
// bit) are read with the exponent of the smallest normal, as the unit does.
enum class Kind { Zero, Finite, Infinite, NaN, Unsupported };

// For Finite: value = significand * 2^(exponent - 63), top bit of the
// significand set; the exponent may lie below the normal range.
struct Operand {
  Kind kind;
  bool negative;
  int exponent;
  std::uint64_t significand;
};

Operand Unpack(SoftwareExtended x) {
  const bool negative = (x.signAndExponent & 0x8000u) != 0;
  const unsigned biased = x.signAndExponent & kMaxExponent;
  const std::uint64_t significand = x.significand;
  const bool integerBit = (significand & kIntegerBit) != 0;
  if (biased != 0 && biased != kMaxExponent) {
    if (integerBit) return {Kind::Finite, negative, static_cast<int>(biased) - kBias, significand};
    return {Kind::Unsupported, negative, 0, significand};
  }
  if (biased == 0) {
    if (significand == 0) return {Kind::Zero, negative, 0, 0};
    const int lead = std::countl_zero(significand);
    return {Kind::Finite, negative, 1 - kBias - lead, significand << lead};
  }
  if (significand == kIntegerBit) return {Kind::Infinite, negative, 0, significand};
  return {integerBit ? Kind::NaN : Kind::Unsupported, negative, 0, significand};
}

bool IsSignalling(const Operand& x) { return x.kind == Kind::NaN && (x.significand & kQuietBit) == 0; }

// The x87 "indefinite": what an invalid operation gives.
constexpr SoftwareExtended kIndefinite = Pack(true, kMaxExponent, kIntegerBit | kQuietBit);

SoftwareExtended Infinity(bool negative) { return Pack(negative, kMaxExponent, kIntegerBit); }

SoftwareExtended Invalid() {
  RaiseFlags(FE_INVALID);
  return kIndefinite;
}

// A finite value already within 64 bits, in its one encoding (a
// pseudo-denormal operand comes back with exponent 1, as the unit writes it).
SoftwareExtended Repack(const Operand& x) { return RoundAndPack(x.negative, x.exponent, x.significand, 0); }

// ---- NaNs ----------------------------------------------------------------------

// The result when either operand is not a number, as the x87 unit chooses it
// (checked against the hardware by the differential test): an unsupported
// operand gives the indefinite; a signalling NaN raises "invalid"; of two NaNs
// the one with the larger significand wins, which puts a quiet NaN (bit 62
// set) before a signalling one, and of two equal significands the positive
// one. The result is always quiet.
SoftwareExtended PropagateNaN(const Operand& x, const Operand& y) {
  if (x.kind == Kind::Unsupported || y.kind == Kind::Unsupported) return Invalid();
  if (IsSignalling(x) || IsSignalling(y)) RaiseFlags(FE_INVALID);
  bool negative = x.negative;
  std::uint64_t significand = x.significand;
  if (x.kind != Kind::NaN || (y.kind == Kind::NaN && y.significand > x.significand)) {
    negative = y.negative;
    significand = y.significand;
  } else if (y.kind == Kind::NaN && y.significand == x.significand) {
    negative = x.negative && y.negative;
  }
  return Pack(negative, kMaxExponent, significand | kQuietBit);
}

bool EitherNotANumber(const Operand& x, const Operand& y) {
  return x.kind >= Kind::NaN || y.kind >= Kind::NaN;
}

// ---- arithmetic ------------------------------------------------------------------

// x + y, both operands numbers. The smaller one is shifted into a 128-bit
// word beside the larger one's 64 bits, with every bit shifted out ORed into
// the lowest bit. When it moves by two places or more, the sum or difference
// moves back by at most one, so that sticky bit stays far below the rounding
// place; by one place or none, nothing is shifted out. An exact cancellation
// gives +0, as round to nearest does.
SoftwareExtended Sum(Operand x, Operand y) {
  if (x.kind == Kind::Infinite || y.kind == Kind::Infinite) {
    if (x.kind == Kind::Infinite && y.kind == Kind::Infinite && x.negative != y.negative) return Invalid();
    return Infinity(x.kind == Kind::Infinite ? x.negative : y.negative);
  }
  if (x.kind == Kind::Zero) {
    if (y.kind == Kind::Zero) return Pack(x.negative && y.negative, 0, 0);
    return Repack(y);
  }
  if (y.kind == Kind::Zero) return Repack(x);

  if (x.exponent < y.exponent || (x.exponent == y.exponent && x.significand < y.significand)) {
    const Operand larger = y;
    y = x;
    x = larger;
  }
  const Uint128 larger = static_cast<Uint128>(x.significand) << 64;
  Uint128 smaller = static_cast<Uint128>(y.significand) << 64;
  const int distance = x.exponent - y.exponent;
  if (distance >= 128) {
    smaller = 1;
  } else if (distance > 0) {
    const bool lost = (smaller << (128 - distance)) != 0;
    smaller = (smaller >> distance) | (lost ? 1 : 0);
  }

  int exponent = x.exponent;
  Uint128 total = 0;
  if (x.negative == y.negative) {
    total = larger + smaller;
    if (total < larger) {  // carried out of the top; the bit shifted out is 0 then, kept for plainness
      total = (total >> 1) | (total & 1) | (static_cast<Uint128>(1) << 127);
      ++exponent;
    }
  } else {
    total = larger - smaller;
    if (total == 0) return SoftwareExtended();
    const auto high = static_cast<std::uint64_t>(total >> 64);
    const int lead = high != 0 ? std::countl_zero(high) : 64 + std::countl_zero(static_cast<std::uint64_t>(total));
    total <<= lead;
    exponent -= lead;
  }
  return RoundAndPack(x.negative, exponent, static_cast<std::uint64_t>(total >> 64),
                      static_cast<std::uint64_t>(total));
}

SoftwareExtended Product(const Operand& x, const Operand& y) {
  const bool negative = x.negative != y.negative;
  if (x.kind == Kind::Infinite || y.kind == Kind::Infinite) {
    if (x.kind == Kind::Zero || y.kind == Kind::Zero) return Invalid();
    return Infinity(negative);
  }
  if (x.kind == Kind::Zero || y.kind == Kind::Zero) return Pack(negative, 0, 0);
  // The product of two 64-bit significands lies in [2^126, 2^128).
  Uint128 product = static_cast<Uint128>(x.significand) * y.significand;
  int exponent = x.exponent + y.exponent + 1;
  if ((product >> 127) == 0) {
    product <<= 1;
    --exponent;
  }
  return RoundAndPack(negative, exponent, static_cast<std::uint64_t>(product >> 64),
                      static_cast<std::uint64_t>(product));
}

SoftwareExtended Quotient(const Operand& x, const Operand& y) {
  const bool negative = x.negative != y.negative;
  if (x.kind == Kind::Infinite) {
    if (y.kind == Kind::Infinite) return Invalid();
    return Infinity(negative);
  }
  if (y.kind == Kind::Infinite) return Pack(negative, 0, 0);
  if (y.kind == Kind::Zero) {
    if (x.kind == Kind::Zero) return Invalid();
    RaiseFlags(FE_DIVBYZERO);
    return Infinity(negative);
  }
  if (x.kind == Kind::Zero) return Pack(negative, 0, 0);
  // 2^64 * x / y lies in (2^63, 2^65): 64 or 65 quotient bits, and the
  // remainder tells where the rest lies against half a unit. It never lies
  // exactly halfway: the quotient would then end 65 bits below its top, and
  // the odd part of x, the odd part of that quotient times the odd part of y,
  // would need 65 bits.
  const Uint128 dividend = static_cast<Uint128>(x.significand) << 64;
  const Uint128 quotient = dividend / y.significand;
  const auto remainder = static_cast<std::uint64_t>(dividend - quotient * y.significand);
  if ((quotient >> 64) != 0) {
    const std::uint64_t below = (static_cast<std::uint64_t>(quotient) << 63) | (remainder != 0 ? 1 : 0);
    return RoundAndPack(negative, x.exponent - y.exponent, static_cast<std::uint64_t>(quotient >> 1), below);
  }
  std::uint64_t below = 0;
  if (remainder != 0) below = remainder > y.significand - remainder ? kHalf | 1 : 1;  // 2 * remainder against y
  return RoundAndPack(negative, x.exponent - y.exponent - 1, static_cast<std::uint64_t>(quotient), below);
}

}  // namespace

SoftwareExtended operator+(SoftwareExtended a, SoftwareExtended b) {
  const Operand x = Unpack(a);
  const Operand y = Unpack(b);
  if (EitherNotANumber(x, y)) return PropagateNaN(x, y);
  return Sum(x, y);
}

SoftwareExtended operator-(SoftwareExtended a, SoftwareExtended b) {
  const Operand x = Unpack(a);
  Operand y = Unpack(b);
  // A NaN subtrahend keeps its sign: the unit subtracts, it does not negate.
  if (EitherNotANumber(x, y)) return PropagateNaN(x, y);
  y.negative = !y.negative;
  return Sum(x, y);
}

SoftwareExtended operator*(SoftwareExtended a, SoftwareExtended b) {
  const Operand x = Unpack(a);
  const Operand y = Unpack(b);
  if (EitherNotANumber(x, y)) return PropagateNaN(x, y);
  return Product(x, y);
}

SoftwareExtended operator/(SoftwareExtended a, SoftwareExtended b) {
  const Operand x = Unpack(a);
  const Operand y = Unpack(b);
  if (EitherNotANumber(x, y)) return PropagateNaN(x, y);
  return Quotient(x, y);
}

// ---- conversions -----------------------------------------------------------------

namespace {

// The IEEE binary encoding (float: 23 fraction bits and 8 exponent bits;
// double: 52 and 11) of the value rounded once, with the flags of the x87
// store. Tininess is decided after rounding, as for the arithmetic: the store
// of 0x1.ffffffp-127 rounds to 2^-126 and raises "inexact" alone.
template <int kFractionBits, int kExponentBits>
std::uint64_t ToBinary(SoftwareExtended value) {
  constexpr int kPrecision = kFractionBits + 1;
  constexpr int kBinaryBias = (1 << (kExponentBits - 1)) - 1;
  constexpr int kMinExponent = 1 - kBinaryBias;
  constexpr std::uint64_t kFractionMask = (std::uint64_t{1} << kFractionBits) - 1;
  constexpr std::uint64_t kAllOnes = ((std::uint64_t{1} << kExponentBits) - 1) << kFractionBits;
  constexpr std::uint64_t kBinaryQuiet = std::uint64_t{1} << (kFractionBits - 1);

  const Operand x = Unpack(value);
  const std::uint64_t sign = static_cast<std::uint64_t>(x.negative) << (kFractionBits + kExponentBits);
  switch (x.kind) {
    case Kind::Unsupported:
      RaiseFlags(FE_INVALID);
      return (std::uint64_t{1} << (kFractionBits + kExponentBits)) | kAllOnes | kBinaryQuiet;
    case Kind::NaN:
      if (IsSignalling(x)) RaiseFlags(FE_INVALID);
      return sign | kAllOnes | kBinaryQuiet | ((x.significand >> (63 - kFractionBits)) & kFractionMask);
    case Kind::Infinite:
      return sign | kAllOnes;
    case Kind::Zero:
      return sign;
    case Kind::Finite:
      break;
  }

  int exponent = x.exponent;
  int shift = 64 - kPrecision;
  bool tiny = false;
  if (exponent < kMinExponent) {
    const bool roundsUpToNormal = exponent == kMinExponent - 1 &&
                                  (x.significand >> (64 - kPrecision)) == (kFractionMask << 1 | 1) &&
                                  (x.significand << kPrecision) >= kHalf;
    tiny = !roundsUpToNormal;
    shift += kMinExponent - exponent;
  }
  std::uint64_t kept = 0;
  std::uint64_t dropped = 1;
  if (shift < 64) {
    kept = x.significand >> shift;
    dropped = x.significand << (64 - shift);
  } else if (shift == 64) {
    dropped = x.significand;
  }
  if (dropped > kHalf || (dropped == kHalf && (kept & 1) != 0)) ++kept;
  if (tiny) {
    // A denormal, or the smallest normal when it rounded up to 2^(precision - 1).
    if (dropped != 0) RaiseFlags(FE_UNDERFLOW | FE_INEXACT);
    return sign | kept;
  }
  if ((kept >> kPrecision) != 0) {
    kept >>= 1;
    ++exponent;
  }
  if (exponent > kBinaryBias) {
    RaiseFlags(FE_OVERFLOW | FE_INEXACT);
    return sign | kAllOnes;
  }
  if (dropped != 0) RaiseFlags(FE_INEXACT);
  if (exponent < kMinExponent) return sign | kept;  // tiny before rounding only: now the smallest normal
  return sign | (static_cast<std::uint64_t>(exponent + kBinaryBias) << kFractionBits) | (kept & kFractionMask);
}

template <typename Int>
Int Truncate(SoftwareExtended value) {
  const Operand x = Unpack(value);
  if (x.kind == Kind::Zero) return 0;
  if (x.kind != Kind::Finite || x.exponent >= 64) {
    RaiseFlags(FE_INVALID);
    return std::numeric_limits<Int>::min();
  }
  if (x.exponent < 0) {
    RaiseFlags(FE_INEXACT);
    return 0;
  }
  const std::uint64_t magnitude = x.significand >> (63 - x.exponent);
  const bool fraction = x.exponent < 63 && (x.significand << (x.exponent + 1)) != 0;
  const auto highest = static_cast<std::uint64_t>(std::numeric_limits<Int>::max());
  if (magnitude > (x.negative ? highest + 1 : highest)) {
    RaiseFlags(FE_INVALID);
    return std::numeric_limits<Int>::min();
  }
  if (fraction) RaiseFlags(FE_INEXACT);
  return static_cast<Int>(x.negative ? 0 - magnitude : magnitude);
}

}  // namespace

SoftwareExtended::operator float() const {
  return std::bit_cast<float>(static_cast<std::uint32_t>(ToBinary<23, 8>(*this)));
}
SoftwareExtended::operator double() const { return std::bit_cast<double>(ToBinary<52, 11>(*this)); }
SoftwareExtended::operator long long() const { return Truncate<long long>(*this); }
SoftwareExtended::operator long() const { return Truncate<long>(*this); }
SoftwareExtended::operator int() const { return Truncate<int>(*this); }

// ---- comparisons -------------------------------------------------------------------

namespace {

enum class Order { Less, Equal, Greater, Unordered };

// quiet: as FUCOMI, "invalid" only for a signalling NaN or an unsupported
// encoding; otherwise as FCOMI, "invalid" for any NaN.
Order Compare(SoftwareExtended a, SoftwareExtended b, bool quiet) {
  const Operand x = Unpack(a);
  const Operand y = Unpack(b);
  if (EitherNotANumber(x, y)) {
    if (!quiet || x.kind == Kind::Unsupported || y.kind == Kind::Unsupported || IsSignalling(x) ||
        IsSignalling(y)) {
      RaiseFlags(FE_INVALID);
    }
    return Order::Unordered;
  }
  if (x.kind == Kind::Zero && y.kind == Kind::Zero) return Order::Equal;
  if (x.negative != y.negative) return x.negative ? Order::Less : Order::Greater;
  // Same sign: order the magnitudes by (class, exponent, significand).
  const auto key = [](const Operand& o) {
    const int rank = o.kind == Kind::Zero ? 0 : o.kind == Kind::Finite ? 1 : 2;
    return (static_cast<Uint128>(rank) << 96) | (static_cast<Uint128>(static_cast<std::uint32_t>(o.exponent + 65536)) << 64) |
           o.significand;
  };
  const Uint128 kx = key(x);
  const Uint128 ky = key(y);
  if (kx == ky) return Order::Equal;
  return (kx < ky) != x.negative ? Order::Less : Order::Greater;
}

}  // namespace

bool operator==(SoftwareExtended a, SoftwareExtended b) { return Compare(a, b, true) == Order::Equal; }
bool operator!=(SoftwareExtended a, SoftwareExtended b) { return Compare(a, b, true) != Order::Equal; }
bool operator<(SoftwareExtended a, SoftwareExtended b) { return Compare(a, b, false) == Order::Less; }
bool operator<=(SoftwareExtended a, SoftwareExtended b) {
  const Order order = Compare(a, b, false);
  return order == Order::Less || order == Order::Equal;
}
bool operator>(SoftwareExtended a, SoftwareExtended b) { return Compare(a, b, false) == Order::Greater; }
bool operator>=(SoftwareExtended a, SoftwareExtended b) {
  const Order order = Compare(a, b, false);
  return order == Order::Greater || order == Order::Equal;
}
