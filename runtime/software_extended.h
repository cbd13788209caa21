// SoftwareExtended: the x87 extended format's arithmetic done in integers, for
// processors without an 80-bit unit. Held against the x87 unit with precision
// control at 64 bits, rounding to nearest with ties to even and every
// exception masked, every operation promises three things:
// - a result that is not a NaN has the x87's bits (a zero's sign included),
//   and so has every comparison and every conversion to an integer;
// - the exception flags it raises are the x87's, NaN operands included;
// - an arithmetic result, or a conversion between this type and float, double
//   or long double, is a NaN exactly where the x87's is, and then a quiet
//   NaN: a NaN stays a NaN.
// Which NaN, its sign and payload, is this type's own rule, given with each
// operation below. The x87 units of the machines it was tested on follow it,
// but between two NaN operands x87 units do not all choose alike, so no NaN's
// bits are promised. The program never writes a NaN's bits: a spectrum that
// overflows ends the run before its block is encoded.
// Divisions: the type | rounding and construction (inline, usable in constants) | operations
#pragma once

#include <bit>
#include <cfenv>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <type_traits>

// ---- the type --------------------------------------------------------------

// The fields mean what the x87 format's do, but are plain integers, so nothing
// depends on the format of long double or on byte order:
//   value = significand * 2^(exponent - 16383 - 63)   for exponent 1..32766,
//   value = significand * 2^(1 - 16383 - 63)          for exponent 0 (denormals),
// with the integer bit (bit 63) set in every normal value; exponent 32767 holds
// the infinities (significand 2^63) and the NaNs (bit 62 set: quiet).
// The conversions from numbers are implicit, so that mixed expressions such as
// SoftwareExtended(a) * b + 0.5L read as they do with long double; the
// conversions to numbers are explicit, as each one is a rounding.
struct SoftwareExtended {
  std::uint64_t significand = 0;      // with the explicit integer bit
  std::uint16_t signAndExponent = 0;  // sign in bit 15, biased exponent in bits 0-14

  constexpr SoftwareExtended() = default;  // +0
  // Exact; a signalling NaN raises "invalid" and becomes quiet, as x87 loads do.
  constexpr SoftwareExtended(float value);
  constexpr SoftwareExtended(double value);
  // Exact when the value fits 64 bits and the x87 exponent range, otherwise
  // rounded once to nearest, ties to even, with the flags of that rounding. A
  // NaN becomes the quiet NaN with significand 0xC000000000000000 and the same
  // sign (its payload cannot be read without the format). In constants, the
  // sign of a zero or a NaN is read with std::signbit, which GCC evaluates at
  // compile time and clang does not (a constant -0.0L or NaN fails to compile
  // there rather than coming out wrong).
  constexpr SoftwareExtended(long double value);
  // Exact, as the 64-bit significand holds every one of these integers.
  constexpr SoftwareExtended(int value);
  constexpr SoftwareExtended(long value);
  constexpr SoftwareExtended(long long value);
  constexpr SoftwareExtended(unsigned value);
  constexpr SoftwareExtended(unsigned long value);
  constexpr SoftwareExtended(unsigned long long value);

  // One rounding to nearest, ties to even, as the x87 stores to memory do:
  // subnormal results rounded once, overflow to infinity with "overflow" and
  // "inexact", "underflow" when the result is tiny after rounding and inexact.
  // A NaN keeps its sign and the top bits of its payload; a signalling NaN
  // raises "invalid" and becomes quiet.
  explicit operator float() const;
  explicit operator double() const;
  // Truncation toward zero. A NaN, an infinity or a value whose truncation is
  // out of range raises "invalid" and gives the minimum value (the hardware's
  // "integer indefinite"); a dropped fraction raises "inexact".
  explicit operator long long() const;
  explicit operator long() const;
  explicit operator int() const;
};

// Arithmetic, rounded once to the 64-bit significand. NaN operands propagate
// by this rule: a signalling NaN raises "invalid" and is quieted; of two NaNs
// a quiet one wins over a signalling one, then the larger significand, then
// (equal significands) the positive one. Invalid operations (inf - inf,
// 0 * inf, 0 / 0, inf / inf, an unsupported encoding such as an unnormal)
// give the x87 "indefinite", the negative quiet NaN with significand
// 0xC000000000000000.
SoftwareExtended operator+(SoftwareExtended a, SoftwareExtended b);
SoftwareExtended operator-(SoftwareExtended a, SoftwareExtended b);
SoftwareExtended operator*(SoftwareExtended a, SoftwareExtended b);
SoftwareExtended operator/(SoftwareExtended a, SoftwareExtended b);
// Sign changes touch nothing else and raise nothing, as the x87 FCHS.
constexpr SoftwareExtended operator-(SoftwareExtended a) {
  a.signAndExponent = static_cast<std::uint16_t>(a.signAndExponent ^ 0x8000u);
  return a;
}
constexpr SoftwareExtended operator+(SoftwareExtended a) { return a; }
inline SoftwareExtended& operator+=(SoftwareExtended& a, SoftwareExtended b) { return a = a + b; }
inline SoftwareExtended& operator-=(SoftwareExtended& a, SoftwareExtended b) { return a = a - b; }
inline SoftwareExtended& operator*=(SoftwareExtended& a, SoftwareExtended b) { return a = a * b; }
inline SoftwareExtended& operator/=(SoftwareExtended& a, SoftwareExtended b) { return a = a / b; }

// Comparisons as GCC compiles them for the x87: == and != are quiet (FUCOMI,
// "invalid" only for a signalling NaN or an unsupported encoding); < <= > >=
// signal (FCOMI, "invalid" for any NaN). A NaN compares unequal to everything.
bool operator==(SoftwareExtended a, SoftwareExtended b);
bool operator!=(SoftwareExtended a, SoftwareExtended b);
bool operator<(SoftwareExtended a, SoftwareExtended b);
bool operator<=(SoftwareExtended a, SoftwareExtended b);
bool operator>(SoftwareExtended a, SoftwareExtended b);
bool operator>=(SoftwareExtended a, SoftwareExtended b);

// Classification; these raise no flag. IsNaN is true for every encoding that is
// not a number, the unsupported ones (unnormals, pseudo-NaNs) included.
constexpr bool IsNaN(SoftwareExtended x) {
  const unsigned exponent = x.signAndExponent & 0x7FFFu;
  const bool integerBit = (x.significand >> 63) != 0;
  if (exponent == 0x7FFFu) return x.significand != (std::uint64_t{1} << 63);
  return exponent != 0 && !integerBit;
}
constexpr bool IsInfinite(SoftwareExtended x) {
  return (x.signAndExponent & 0x7FFFu) == 0x7FFFu && x.significand == (std::uint64_t{1} << 63);
}
constexpr bool SignBit(SoftwareExtended x) { return (x.signAndExponent & 0x8000u) != 0; }

// ---- rounding and construction -----------------------------------------------

namespace software_extended_detail {

constexpr int kBias = 16383;
constexpr unsigned kMaxExponent = 0x7FFF;  // infinities and NaNs
constexpr std::uint64_t kIntegerBit = std::uint64_t{1} << 63;
constexpr std::uint64_t kQuietBit = std::uint64_t{1} << 62;
constexpr std::uint64_t kHalf = std::uint64_t{1} << 63;  // half a unit, in the bits below the last place

// Raises the flags in the processor's floating-point environment, where
// std::fetestexcept finds them.
void RaiseFlags(int flags);

constexpr void RaiseFlagsAtRunTime(int flags) {
  if (flags != 0 && !std::is_constant_evaluated()) RaiseFlags(flags);
}

constexpr SoftwareExtended Pack(bool negative, unsigned biasedExponent, std::uint64_t significand) {
  SoftwareExtended x;
  x.significand = significand;
  x.signAndExponent = static_cast<std::uint16_t>((negative ? 0x8000u : 0u) | biasedExponent);
  return x;
}

// Rounds value = (significand + below / 2^64) * 2^(exponent - 63) to the format
// and raises the flags of that rounding. The significand has its top bit set;
// below holds the bits under its last place, with any bit further down ORed
// into its lowest bit, which is all that rounding to nearest needs.
//
// Below the normal range the result is rounded once, at the place of the
// denormals. "Underflow" needs the result tiny and inexact, and the x87 unit
// decides tininess after rounding: a value that rounds to 2^-16382 when the
// exponent is unbounded is not tiny, even though it was below it.
constexpr SoftwareExtended RoundAndPack(bool negative, int exponent, std::uint64_t significand,
                                        std::uint64_t below) {
  int biased = exponent + kBias;
  if (biased >= 1) {
    if (below > kHalf || (below == kHalf && (significand & 1) != 0)) {
      if (++significand == 0) {
        significand = kIntegerBit;
        ++biased;
      }
    }
    if (biased >= static_cast<int>(kMaxExponent)) {
      RaiseFlagsAtRunTime(FE_OVERFLOW | FE_INEXACT);
      return Pack(negative, kMaxExponent, kIntegerBit);
    }
    RaiseFlagsAtRunTime(below != 0 ? FE_INEXACT : 0);
    return Pack(negative, static_cast<unsigned>(biased), significand);
  }
  const bool tiny = !(biased == 0 && significand == ~std::uint64_t{0} && below >= kHalf);
  const int shift = 1 - biased;  // 1 or more
  std::uint64_t kept = 0;
  std::uint64_t dropped = 1;  // far below: only a sticky bit remains
  if (shift < 64) {
    kept = significand >> shift;
    dropped = (significand << (64 - shift)) | (below != 0 ? 1 : 0);
  } else if (shift == 64) {
    dropped = significand | (below != 0 ? 1 : 0);
  }
  // Rounding up to 2^63 gives the smallest normal, which has exponent 1.
  if (dropped > kHalf || (dropped == kHalf && (kept & 1) != 0)) ++kept;
  if (dropped != 0) RaiseFlagsAtRunTime(tiny ? FE_UNDERFLOW | FE_INEXACT : FE_INEXACT);
  return Pack(negative, (kept & kIntegerBit) != 0 ? 1u : 0u, kept);
}

// An IEEE binary value (float, double) in the extended format, exactly.
template <typename Bits, int kFractionBits, int kExponentBits>
constexpr SoftwareExtended FromBinary(Bits bits) {
  constexpr int kBinaryBias = (1 << (kExponentBits - 1)) - 1;
  constexpr unsigned kAllOnes = (1u << kExponentBits) - 1;
  const bool negative = (bits >> (kFractionBits + kExponentBits)) != 0;
  const auto exponent = static_cast<unsigned>((bits >> kFractionBits) & kAllOnes);
  const auto fraction = static_cast<std::uint64_t>(bits & ((Bits{1} << kFractionBits) - 1));
  if (exponent == kAllOnes) {
    std::uint64_t significand = kIntegerBit | (fraction << (63 - kFractionBits));
    if (fraction != 0 && (significand & kQuietBit) == 0) {
      significand |= kQuietBit;
      RaiseFlagsAtRunTime(FE_INVALID);
    }
    return Pack(negative, kMaxExponent, significand);
  }
  if (exponent == 0) {
    if (fraction == 0) return Pack(negative, 0, 0);
    // value = fraction * 2^(1 - bias - kFractionBits), always normal here.
    const int lead = std::countl_zero(fraction);
    return Pack(negative, static_cast<unsigned>(kBias + 1 - kBinaryBias - kFractionBits + 63 - lead),
                fraction << lead);
  }
  return Pack(negative, static_cast<unsigned>(static_cast<int>(exponent) - kBinaryBias + kBias),
              kIntegerBit | (fraction << (63 - kFractionBits)));
}

constexpr SoftwareExtended FromMagnitude(bool negative, std::uint64_t magnitude) {
  if (magnitude == 0) return SoftwareExtended();
  const int lead = std::countl_zero(magnitude);
  return Pack(negative, static_cast<unsigned>(kBias + 63 - lead), magnitude << lead);
}

template <typename Int>
constexpr SoftwareExtended FromInteger(Int value) {
  if constexpr (std::is_signed_v<Int>) {
    // Through the unsigned type, so that the most negative value has a magnitude.
    const auto magnitude = static_cast<std::uint64_t>(value);
    return FromMagnitude(value < 0, value < 0 ? 0 - magnitude : magnitude);
  } else {
    return FromMagnitude(false, static_cast<std::uint64_t>(value));
  }
}

// Powers of two of long double for moving a value into [2^63, 2^64) by
// multiplications, which are exact: the steps are 2^k for k = kTopStep, ...,
// 2, 1, with kTopStep the largest power of two that keeps 2^(63 + kTopStep)
// finite (8192 when long double has a 15-bit exponent, 512 with an 11-bit one).
constexpr int TopStep() {
  int step = 1;
  while (2 * step + 64 <= LDBL_MAX_EXP) step *= 2;
  return step;
}
constexpr int kTopStep = TopStep();
constexpr int kStepCount = std::countr_zero(static_cast<unsigned>(kTopStep)) + 1;
struct LongDoubleSteps {
  long double power[kStepCount] = {};  // power[i] = 2^(2^i)
};
constexpr LongDoubleSteps MakeSteps() {
  LongDoubleSteps steps;
  steps.power[0] = 2.0L;
  for (int i = 1; i < kStepCount; ++i) steps.power[i] = steps.power[i - 1] * steps.power[i - 1];
  return steps;
}
inline constexpr LongDoubleSteps kSteps = MakeSteps();

// The value of long double as t * 2^(exponent - 63) with t in [2^63, 2^64),
// by exact steps only, so that it also serves in constants.
constexpr SoftwareExtended FromLongDouble(long double value) {
  if (value != value) return Pack(std::signbit(value), kMaxExponent, kIntegerBit | kQuietBit);
  const bool negative = value < 0 || (value == 0 && std::signbit(value));
  long double t = negative ? -value : value;
  if (t == 0) return Pack(negative, 0, 0);
  if (t > LDBL_MAX) return Pack(negative, kMaxExponent, kIntegerBit);
  // The steps and the truncations below are exact, but where long double is
  // IBM's pair of doubles (ppc64el) its library arithmetic raises "inexact"
  // in them all the same: the flags are put back as they were, so that only
  // the rounding's own are raised.
  std::fexcept_t flagsBefore{};
  if (!std::is_constant_evaluated()) std::fegetexceptflag(&flagsBefore, FE_ALL_EXCEPT);
  constexpr long double kLow = 0x1p63L;
  constexpr long double kHigh = 0x1p64L;
  int exponent = 63;
  if (t >= kHigh) {
    // Before step k, t < 2^(63 + 2k); after it, t < 2^(63 + k).
    for (int i = kStepCount - 1; i >= 0; --i) {
      if (t >= kLow * kSteps.power[i]) {
        t /= kSteps.power[i];
        exponent += 1 << i;
      }
    }
  } else if (t < kLow) {
    // Before step k, t >= 2^(64 - 2k); after it, t >= 2^(64 - k). The smallest
    // long doubles are first brought within reach of the largest step.
    const long double top = kSteps.power[kStepCount - 1];
    while (t < kHigh / top / top) {
      t *= top;
      exponent -= kTopStep;
    }
    for (int i = kStepCount - 1; i >= 0; --i) {
      if (t < kHigh / kSteps.power[i]) {
        t *= kSteps.power[i];
        exponent -= 1 << i;
      }
    }
  }
  // The top 64 bits, then the next 64 with a sticky bit for anything further
  // down; both differences are exact. A truncation that drops bits raises
  // "inexact" at run time, which the rounding raises anyway.
  const auto whole = static_cast<std::uint64_t>(t);
  const long double rest = (t - static_cast<long double>(whole)) * kHigh;
  auto below = static_cast<std::uint64_t>(rest);
  if (static_cast<long double>(below) != rest) below |= 1;
  if (!std::is_constant_evaluated()) std::fesetexceptflag(&flagsBefore, FE_ALL_EXCEPT);
  return RoundAndPack(negative, exponent, whole, below);
}

}  // namespace software_extended_detail

constexpr SoftwareExtended::SoftwareExtended(float value)
    : SoftwareExtended(software_extended_detail::FromBinary<std::uint32_t, 23, 8>(
          std::bit_cast<std::uint32_t>(value))) {}
constexpr SoftwareExtended::SoftwareExtended(double value)
    : SoftwareExtended(software_extended_detail::FromBinary<std::uint64_t, 52, 11>(
          std::bit_cast<std::uint64_t>(value))) {}
// The exact steps above are too many for the compiler to fold where a literal
// such as 0.5L meets a run-time value (x > 0.5L), and without an x87 unit each
// of them is a library call. A constant that a double holds exactly, as most
// literals are, is therefore taken through double, whose conversion the
// compiler folds; the test is made only for constants, so that it cannot
// leave a stray "inexact" behind at run time.
constexpr SoftwareExtended::SoftwareExtended(long double value) {
  if (!std::is_constant_evaluated() && __builtin_constant_p(value)) {
    const auto narrow = static_cast<double>(value);
    if (static_cast<long double>(narrow) == value) {
      *this = SoftwareExtended(narrow);
      return;
    }
  }
  *this = software_extended_detail::FromLongDouble(value);
}
constexpr SoftwareExtended::SoftwareExtended(int value)
    : SoftwareExtended(software_extended_detail::FromInteger(value)) {}
constexpr SoftwareExtended::SoftwareExtended(long value)
    : SoftwareExtended(software_extended_detail::FromInteger(value)) {}
constexpr SoftwareExtended::SoftwareExtended(long long value)
    : SoftwareExtended(software_extended_detail::FromInteger(value)) {}
constexpr SoftwareExtended::SoftwareExtended(unsigned value)
    : SoftwareExtended(software_extended_detail::FromInteger(value)) {}
constexpr SoftwareExtended::SoftwareExtended(unsigned long value)
    : SoftwareExtended(software_extended_detail::FromInteger(value)) {}
constexpr SoftwareExtended::SoftwareExtended(unsigned long long value)
    : SoftwareExtended(software_extended_detail::FromInteger(value)) {}
