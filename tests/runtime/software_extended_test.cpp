// SoftwareExtended: the program's expression shapes, a table of known results
// and flags that holds on every processor, NaN operands of every kind, and on
// x86-64 and i386 a differential test against the x87 unit (crafted operands and a
// seeded random sweep) that holds every operation to what the type promises:
// the x87's bits for every result that is not a NaN, a quiet NaN wherever the
// x87 gives a NaN, and the x87's five exception flags.
#include "runtime/software_extended.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfenv>
#include <cfloat>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#if (defined(__x86_64__) || defined(__i386__)) && LDBL_MANT_DIG == 64
#include "runtime/numeric_conversions.h"  // SetFloatingPointEnvironment, for the x87 unit's precision control
#endif

namespace {

constexpr int kFiveFlags = FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW | FE_UNDERFLOW | FE_INEXACT;

constexpr SoftwareExtended Fields(std::uint16_t signAndExponent, std::uint64_t significand) {
  SoftwareExtended x;
  x.signAndExponent = signAndExponent;
  x.significand = significand;
  return x;
}

constexpr bool SameBits(SoftwareExtended a, SoftwareExtended b) {
  return a.significand == b.significand && a.signAndExponent == b.signAndExponent;
}

constexpr bool IsQuietNaN(SoftwareExtended x) {
  return (x.signAndExponent & 0x7fff) == 0x7fff && (x.significand >> 62) == 3;
}

// What the type promises against the x87's result: its bits, or where the
// x87's is a NaN, a quiet NaN of any sign and payload.
constexpr bool PromisedResult(SoftwareExtended software, SoftwareExtended x87) {
  return IsNaN(x87) ? IsQuietNaN(software) : SameBits(software, x87);
}

std::string Hex(std::uint64_t value, int digits) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text(static_cast<std::size_t>(digits), '0');
  for (int i = digits - 1; i >= 0; --i, value >>= 4) text[static_cast<std::size_t>(i)] = kDigits[value & 15];
  return text;
}

std::string Show(SoftwareExtended x) { return Hex(x.signAndExponent, 4) + ":" + Hex(x.significand, 16); }

std::string ShowFlags(int flags) {
  std::string text = "[";
  if (flags & FE_INVALID) text += "invalid ";
  if (flags & FE_DIVBYZERO) text += "divbyzero ";
  if (flags & FE_OVERFLOW) text += "overflow ";
  if (flags & FE_UNDERFLOW) text += "underflow ";
  if (flags & FE_INEXACT) text += "inexact ";
  if (text.size() > 1) text.pop_back();
  return text + "]";
}

template <typename Operation>
int FlagsOf(Operation operation) {
  std::feclearexcept(FE_ALL_EXCEPT);
  operation();
  return std::fetestexcept(kFiveFlags);
}

// Collects the first few differences of a sweep and fails once with them.
struct Differences {
  int count = 0;
  std::string shown;
  void Add(const std::string& what) {
    if (++count <= 12) shown += what + "\n";
  }
};

// ---- the program's expression shapes -------------------------------------------

// Written as the program writes them with Extended = long double: each must
// compile unchanged with SoftwareExtended and give the same value.
TEST(SoftwareExtendedShapes, ProgramExpressionsCompileAndRound) {
  using Extended = SoftwareExtended;
  const float co = 0.75f;
  const float si = -0.5f;
  const float a = 3.0f;
  const float b = 1.5f;
  const int n = 4096;

  // A rotation and the sums of the butterflies, each rounded once to float.
  EXPECT_EQ(float(Extended(co) * a + Extended(si) * b), 1.5f);
  EXPECT_EQ(float(Extended(co) * b - Extended(si) * a), 2.625f);
  EXPECT_EQ(float(-(Extended(a) + b) * co), -3.375f);
  EXPECT_EQ(float(Extended(a) - b), 1.5f);
  EXPECT_EQ(float(Extended(a) * float(1.0L / Extended(n))), 3.0f / 4096.0f);

  // The encoder's rounding to a whole number by the 1.5 * 2^63 offset: exact
  // with a 64-bit significand, and 100.7f + 32768 gives 32869.
  constexpr Extended kRoundingOffset = 0x1.8p63L;
  const Extended word = Extended(100.7f) + 32768;
  const Extended whole = (word + kRoundingOffset) - kRoundingOffset;
  EXPECT_EQ(static_cast<long long>(whole), 32869);
  EXPECT_TRUE(word > -2147483648.5L && word < 2147483647.5L);

  // Ties to even on the fraction, as the integer rounding writes it.
  const Extended half = Extended(2.5f) - Extended(static_cast<long>(2));
  EXPECT_TRUE(half == 0.5L && 0.5L == half && !(half != 0.5L));
  EXPECT_TRUE(half > 0 && 0 < half && half >= 0.5L && half <= 0.5L && !(half < 0.5L));
  EXPECT_EQ(static_cast<std::int64_t>(word), 32868);
  EXPECT_EQ(static_cast<int>(-word), -32868);
  EXPECT_EQ(double(word), double(100.7f) + 32768.0);

  // Compound assignments, conditionals and a loop counter stepped in extended.
  Extended power = 1.0L;
  power *= 10;
  power += 1.0L;
  power -= a;
  power /= 2u;
  EXPECT_EQ(double(power), 4.0);
  const Extended chosen = n > 0 ? word : 0.0L;
  EXPECT_TRUE(chosen == word);
  int steps = 0;
  for (float i = 1.0f; Extended(i) <= Extended(4); i = float(Extended(i) + 1.0L)) ++steps;
  EXPECT_EQ(steps, 4);
  EXPECT_TRUE(Extended(std::uint64_t{1} << 63) == 0x1p63L && Extended(-1LL) == -1 && Extended(7ul) == 7u);
}

// Constants are folded at compile time, the long double ones included.
static_assert(SameBits(SoftwareExtended(0x1.8p63L), Fields(0x403e, 0xC000000000000000u)));
#if LDBL_MANT_DIG >= 64  // where long double is double (armhf, armel), 1e32L is rounded to 53 bits
static_assert(SameBits(SoftwareExtended(1e32L), Fields(0x4069, 0x9DC5ADA82B70B59Eu)));
#endif
static_assert(SameBits(SoftwareExtended(-1.5f), Fields(0xbfff, 0xC000000000000000u)));
static_assert(SameBits(SoftwareExtended(0x1p-1074), Fields(0x3bcd, 0x8000000000000000u)));
static_assert(SameBits(SoftwareExtended(INT64_MIN), Fields(0xc03e, 0x8000000000000000u)));
static_assert(SameBits(-SoftwareExtended(0.0), Fields(0x8000, 0)));

// ---- known results, on every processor -------------------------------------------

enum class Operation { Add, Subtract, Multiply, Divide, ToFloat, ToDouble, ToInt, ToLongLong, Less, Equal };

struct KnownCase {
  const char* what;
  Operation operation;
  SoftwareExtended a;
  SoftwareExtended b;
  std::uint64_t expected;                 // see Result
  std::uint16_t expectedSignAndExponent;  // 0 but for the arithmetic
  int flags;
};

constexpr SoftwareExtended kOne = SoftwareExtended(1.0);
constexpr SoftwareExtended kMinNormal = Fields(0x0001, 0x8000000000000000u);
constexpr SoftwareExtended kMax = Fields(0x7ffe, 0xFFFFFFFFFFFFFFFFu);
constexpr SoftwareExtended kInfinity = Fields(0x7fff, 0x8000000000000000u);
constexpr SoftwareExtended kQuiet = Fields(0x7fff, 0xC000000000000001u);
constexpr SoftwareExtended kSignallingFive = Fields(0x7fff, 0x8000000000000005u);
constexpr SoftwareExtended kSignallingOne = Fields(0xffff, 0x8000000000000001u);
constexpr SoftwareExtended kUnnormal = Fields(0x3fff, 0x4000000000000000u);

const KnownCase kKnownCases[] = {
    {"1 + 2^-64 ties to even, down", Operation::Add, kOne, Fields(0x3fbf, 0x8000000000000000u), 0x8000000000000000u,
     0x3fff, FE_INEXACT},
    {"(1 + 2^-63) + 2^-64 ties to even, up", Operation::Add, Fields(0x3fff, 0x8000000000000001u),
     Fields(0x3fbf, 0x8000000000000000u), 0x8000000000000002u, 0x3fff, FE_INEXACT},
    {"1 - 2^-64 is exact", Operation::Subtract, kOne, Fields(0x3fbf, 0x8000000000000000u), 0xFFFFFFFFFFFFFFFFu,
     0x3ffe, 0},
    {"x - x is +0", Operation::Subtract, Fields(0xbfff, 0x8000000000000001u), Fields(0xbfff, 0x8000000000000001u), 0,
     0x0000, 0},
    {"-0 + -0 is -0", Operation::Add, Fields(0x8000, 0), Fields(0x8000, 0), 0, 0x8000, 0},
    {"1 / 3", Operation::Divide, kOne, SoftwareExtended(3), 0xAAAAAAAAAAAAAAABu, 0x3ffd, FE_INEXACT},
    {"largest * 2 overflows", Operation::Multiply, kMax, SoftwareExtended(2), 0x8000000000000000u, 0x7fff,
     FE_OVERFLOW | FE_INEXACT},
    {"smallest normal / 2 is an exact denormal", Operation::Divide, kMinNormal, SoftwareExtended(2),
     0x4000000000000000u, 0x0000, 0},
    {"tiny before rounding, not after: no underflow", Operation::Multiply, Fields(0x3ffe, 0x8000000000000001u),
     Fields(0x0001, 0xFFFFFFFFFFFFFFFEu), 0x8000000000000000u, 0x0001, FE_INEXACT},
    {"tiny and inexact: underflow", Operation::Divide, kMinNormal, Fields(0x3fff, 0x8000000000000001u),
     0x7FFFFFFFFFFFFFFFu, 0x0000, FE_UNDERFLOW | FE_INEXACT},
    {"0 / 0 is the indefinite", Operation::Divide, SoftwareExtended(0), SoftwareExtended(0), 0xC000000000000000u,
     0xffff, FE_INVALID},
    {"-1 / 0", Operation::Divide, SoftwareExtended(-1), SoftwareExtended(0), 0x8000000000000000u, 0xffff,
     FE_DIVBYZERO},
    {"inf - inf", Operation::Subtract, kInfinity, kInfinity, 0xC000000000000000u, 0xffff, FE_INVALID},
    {"0 * inf", Operation::Multiply, SoftwareExtended(0), kInfinity, 0xC000000000000000u, 0xffff, FE_INVALID},
    {"an unnormal is refused", Operation::Add, kUnnormal, kOne, 0xC000000000000000u, 0xffff, FE_INVALID},
    {"a quiet NaN beats a signalling one", Operation::Add, kSignallingFive, kQuiet, 0xC000000000000001u, 0x7fff,
     FE_INVALID},
    {"of two signalling NaNs the larger significand", Operation::Multiply, kSignallingOne, kSignallingFive,
     0xC000000000000005u, 0x7fff, FE_INVALID},
    {"equal NaN significands: the positive one", Operation::Add, Fields(0xffff, 0xC000000000000001u), kQuiet,
     0xC000000000000001u, 0x7fff, 0},
    {"a NaN subtrahend keeps its sign", Operation::Subtract, kOne, Fields(0xffff, 0xC000000000000001u),
     0xC000000000000001u, 0xffff, 0},
    {"to float: 0x1.ffffffp-127 rounds to 2^-126, not tiny after rounding", Operation::ToFloat,
     SoftwareExtended(0x1.ffffffp-127), {}, 0x00800000u, 0, FE_INEXACT},
    {"to float: 0x1.fffffep-127 ties up to 2^-126, tiny", Operation::ToFloat, SoftwareExtended(0x1.fffffep-127), {},
     0x00800000u, 0, FE_UNDERFLOW | FE_INEXACT},
    {"to float: 2^-150 ties to 0", Operation::ToFloat, SoftwareExtended(0x1p-150), {}, 0, 0,
     FE_UNDERFLOW | FE_INEXACT},
    {"to float: 1e39 overflows", Operation::ToFloat, SoftwareExtended(1e39), {}, 0x7f800000u, 0,
     FE_OVERFLOW | FE_INEXACT},
    {"to float: a signalling NaN", Operation::ToFloat, kSignallingFive, {}, 0x7fc00000u, 0, FE_INVALID},
    {"to float: 1 + 2^-24 ties to even", Operation::ToFloat, Fields(0x3fff, 0x8000008000000000u), {}, 0x3f800000u, 0,
     FE_INEXACT},
    {"to double: 1 + 3 * 2^-54 rounds up", Operation::ToDouble, Fields(0x3fff, 0x8000000000000600u), {},
     0x3ff0000000000001u, 0, FE_INEXACT},
    {"to double: 2^-1075 ties to 0", Operation::ToDouble, Fields(0x3bcc, 0x8000000000000000u), {}, 0, 0,
     FE_UNDERFLOW | FE_INEXACT},
    {"to int: 2.5 truncates", Operation::ToInt, SoftwareExtended(2.5), {}, 2, 0, FE_INEXACT},
    {"to int: -2^31 - 0.5 fits after truncation", Operation::ToInt, SoftwareExtended(-2147483648.5), {},
     static_cast<std::uint64_t>(INT32_MIN), 0, FE_INEXACT},
    {"to int: 2^31 + 0.5 is out of range", Operation::ToInt, SoftwareExtended(2147483648.5), {},
     static_cast<std::uint64_t>(INT32_MIN), 0, FE_INVALID},
    {"to long long: -2^63", Operation::ToLongLong, Fields(0xc03e, 0x8000000000000000u), {},
     static_cast<std::uint64_t>(INT64_MIN), 0, 0},
    {"to long long: a NaN", Operation::ToLongLong, kQuiet, {}, static_cast<std::uint64_t>(INT64_MIN), 0, FE_INVALID},
    {"NaN < 1 signals", Operation::Less, kQuiet, kOne, 0, 0, FE_INVALID},
    {"NaN == 1 is quiet", Operation::Equal, kQuiet, kOne, 0, 0, 0},
    {"signalling NaN == 1 signals", Operation::Equal, kSignallingFive, kOne, 0, 0, FE_INVALID},
    {"-0 == +0", Operation::Equal, Fields(0x8000, 0), SoftwareExtended(), 1, 0, 0},
    {"a pseudo-denormal equals the smallest normal", Operation::Equal, Fields(0x0000, 0x8000000000000000u),
     kMinNormal, 1, 0, 0},
    {"-inf < largest negative", Operation::Less, -kInfinity, -kMax, 1, 0, 0},
};

// The result of a known case as (signAndExponent, significand): the
// arithmetic's fields, or 0 and the integer, bits or boolean of the others.
struct Result {
  std::uint16_t signAndExponent = 0;
  std::uint64_t value = 0;
};

Result Evaluate(Operation operation, SoftwareExtended a, SoftwareExtended b) {
  const auto fields = [](SoftwareExtended x) { return Result{x.signAndExponent, x.significand}; };
  const auto plain = [](std::uint64_t value) { return Result{0, value}; };
  switch (operation) {
    case Operation::Add: return fields(a + b);
    case Operation::Subtract: return fields(a - b);
    case Operation::Multiply: return fields(a * b);
    case Operation::Divide: return fields(a / b);
    case Operation::ToFloat: {
      std::uint32_t bits = 0;
      const float value = float(a);
      std::memcpy(&bits, &value, sizeof bits);
      return plain(bits);
    }
    case Operation::ToDouble: {
      std::uint64_t bits = 0;
      const double value = double(a);
      std::memcpy(&bits, &value, sizeof bits);
      return plain(bits);
    }
    case Operation::ToInt: return plain(static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<int>(a))));
    case Operation::ToLongLong: return plain(static_cast<std::uint64_t>(static_cast<long long>(a)));
    case Operation::Less: return plain(a < b);
    case Operation::Equal: return plain(a == b);
  }
  return {};
}

TEST(SoftwareExtendedKnown, ResultsAndFlags) {
  for (const KnownCase& row : kKnownCases) {
    Result result;
    const int flags = FlagsOf([&] { result = Evaluate(row.operation, row.a, row.b); });
    EXPECT_EQ(result.signAndExponent, row.expectedSignAndExponent) << row.what;
    EXPECT_EQ(result.value, row.expected) << row.what << ": got " << Hex(result.value, 16);
    EXPECT_EQ(flags, row.flags) << row.what << ": got " << ShowFlags(flags) << ", expected " << ShowFlags(row.flags);
  }
}

// Read at run time, so that the conversions below are made then, not folded.
volatile float signallingFloat = std::bit_cast<float>(0xff800001u);
volatile float smallestFloat = 0x1p-149f;
volatile float threeSmallestFloats = 0x3p-149f;
volatile double largestDouble = DBL_MAX;
volatile double negativeZero = -0.0;
volatile unsigned long long largestUnsigned = UINT64_MAX;
volatile int mostNegativeInt = INT32_MIN;
#if LDBL_MANT_DIG >= 64
volatile long double nearlyOne = 1.0L + 0x1p-63L;
#endif
#if LDBL_MAX_EXP >= 16384
volatile long double tinyLongDouble = 0x1p-16445L;  // the x87 format's smallest denormal
#endif
#if LDBL_MANT_DIG > 64 && LDBL_MAX_EXP >= 16384
volatile long double wideTie = 1.0L + 0x1p-64L;
volatile long double wideAboveTie = 1.0L + 0x1p-64L + 0x1p-100L;
volatile long double wideTiny = 0x1p-16446L + 0x1p-16480L;
volatile long double wideLargest = LDBL_MAX;
#endif

// A NaN stays a NaN on every processor: each operation on NaN operands of
// every kind (quiet and signalling, both signs, small and large payloads, and
// the unsupported encodings) and on a NaN beside a number gives a quiet NaN,
// raises "invalid" exactly when an operand is signalling or unsupported, and
// raises nothing else; a store to float or double is a quiet NaN too, with
// "invalid" for a signalling one.
TEST(SoftwareExtendedKnown, NaNsStayQuietNaNsWithTheirFlags) {
  struct Operand {
    SoftwareExtended value;
    bool signals;  // signalling or unsupported: "invalid"
  };
  std::vector<Operand> nans;
  for (std::uint16_t sign : {0x0000, 0x8000}) {
    const auto top = static_cast<std::uint16_t>(sign | 0x7fff);
    for (std::uint64_t quiet : {0xC000000000000000u, 0xC000000000000001u, 0xFFFFFFFFFFFFFFFFu}) {
      nans.push_back({Fields(top, quiet), false});
    }
    for (std::uint64_t signalling : {0x8000000000000001u, 0xA000000000000000u, 0xBFFFFFFFFFFFFFFFu}) {
      nans.push_back({Fields(top, signalling), true});
    }
    nans.push_back({Fields(top, 0x4000000000000001u), true});                             // pseudo-NaN
    nans.push_back({Fields(static_cast<std::uint16_t>(sign | 0x3fff), 0x4000000000000000u), true});  // unnormal
  }
  std::vector<Operand> others = nans;
  for (SoftwareExtended number : {kOne, -kOne, SoftwareExtended(), kInfinity, -kInfinity, kMax, kMinNormal}) {
    others.push_back({number, false});
  }
  using Arithmetic = SoftwareExtended (*)(SoftwareExtended, SoftwareExtended);
  const std::pair<const char*, Arithmetic> operations[] = {
      {"+", [](SoftwareExtended p, SoftwareExtended q) { return p + q; }},
      {"-", [](SoftwareExtended p, SoftwareExtended q) { return p - q; }},
      {"*", [](SoftwareExtended p, SoftwareExtended q) { return p * q; }},
      {"/", [](SoftwareExtended p, SoftwareExtended q) { return p / q; }},
  };
  for (const Operand& nan : nans) {
    for (const Operand& other : others) {
      for (const auto& [name, operation] : operations) {
        for (const bool nanFirst : {true, false}) {
          const SoftwareExtended a = nanFirst ? nan.value : other.value;
          const SoftwareExtended b = nanFirst ? other.value : nan.value;
          SoftwareExtended result;
          const int flags = FlagsOf([&] { result = operation(a, b); });
          EXPECT_TRUE(IsQuietNaN(result)) << Show(a) << " " << name << " " << Show(b) << " gave " << Show(result);
          EXPECT_EQ(flags, nan.signals || other.signals ? FE_INVALID : 0)
              << Show(a) << " " << name << " " << Show(b) << ShowFlags(flags);
        }
      }
    }
    if ((nan.value.signAndExponent & 0x7fff) != 0x7fff) continue;  // the unnormal is no NaN once stored
    std::uint32_t floatBits = 0;
    const int floatFlags = FlagsOf([&] { floatBits = std::bit_cast<std::uint32_t>(float(nan.value)); });
    EXPECT_EQ(floatBits & 0x7fc00000u, 0x7fc00000u) << Show(nan.value);
    std::uint64_t doubleBits = 0;
    const int doubleFlags = FlagsOf([&] { doubleBits = std::bit_cast<std::uint64_t>(double(nan.value)); });
    EXPECT_EQ(doubleBits & 0x7ff8000000000000u, 0x7ff8000000000000u) << Show(nan.value);
    EXPECT_EQ(floatFlags, nan.signals ? FE_INVALID : 0) << Show(nan.value);
    EXPECT_EQ(doubleFlags, nan.signals ? FE_INVALID : 0) << Show(nan.value);
  }
}

TEST(SoftwareExtendedKnown, ConversionsIn) {
  struct InCase {
    const char* what;
    SoftwareExtended (*convert)();
    SoftwareExtended expected;
    int flags;
  };
  const InCase cases[] = {
      {"smallest float denormal", [] { return SoftwareExtended(smallestFloat); }, Fields(0x3f6a, 0x8000000000000000u), 0},
      {"float 3 * 2^-149", [] { return SoftwareExtended(threeSmallestFloats); }, Fields(0x3f6b, 0xC000000000000000u),
       0},
      {"signalling float NaN", [] { return SoftwareExtended(signallingFloat); }, Fields(0xffff, 0xC000010000000000u),
       FE_INVALID},
      {"largest double", [] { return SoftwareExtended(largestDouble); }, Fields(0x43fe, 0xFFFFFFFFFFFFF800u), 0},
      {"-0.0 double", [] { return SoftwareExtended(negativeZero); }, Fields(0x8000, 0), 0},
      {"largest unsigned 64-bit", [] { return SoftwareExtended(largestUnsigned); },
       Fields(0x403e, 0xFFFFFFFFFFFFFFFFu), 0},
      {"most negative int", [] { return SoftwareExtended(mostNegativeInt); }, Fields(0xc01e, 0x8000000000000000u), 0},
#if LDBL_MANT_DIG >= 64
      {"1 + 2^-63 as a long double", [] { return SoftwareExtended(nearlyOne); }, Fields(0x3fff, 0x8000000000000001u),
       0},
#endif
#if LDBL_MAX_EXP >= 16384
      {"2^-16445 as a long double", [] { return SoftwareExtended(tinyLongDouble); }, Fields(0x0000, 1), 0},
#endif
#if LDBL_MANT_DIG > 64 && LDBL_MAX_EXP >= 16384
      // Where long double is wider, its value is rounded once to 64 bits.
      {"1 + 2^-64 as a long double ties to even", [] { return SoftwareExtended(wideTie); },
       Fields(0x3fff, 0x8000000000000000u), FE_INEXACT},
      {"1 + 2^-64 + 2^-100 as a long double rounds up", [] { return SoftwareExtended(wideAboveTie); },
       Fields(0x3fff, 0x8000000000000001u), FE_INEXACT},
      {"2^-16446 + 2^-16480 as a long double rounds to the smallest denormal", [] { return SoftwareExtended(wideTiny); },
       Fields(0x0000, 1), FE_UNDERFLOW | FE_INEXACT},
      {"LDBL_MAX rounds to infinity", [] { return SoftwareExtended(wideLargest); }, Fields(0x7fff, 0x8000000000000000u),
       FE_OVERFLOW | FE_INEXACT},
#endif
  };
  for (const InCase& row : cases) {
    SoftwareExtended value;
    const int flags = FlagsOf([&] { value = row.convert(); });
    EXPECT_TRUE(SameBits(value, row.expected)) << row.what << ": got " << Show(value);
    EXPECT_EQ(flags, row.flags) << row.what << ": got " << ShowFlags(flags);
  }
  EXPECT_TRUE(IsNaN(kQuiet) && IsNaN(kSignallingOne) && IsNaN(kUnnormal) && !IsNaN(kInfinity) && !IsNaN(kMax));
  EXPECT_TRUE(IsInfinite(-kInfinity) && !IsInfinite(kQuiet) && SignBit(-kInfinity) && !SignBit(kQuiet));
}

// ---- against the x87 unit ------------------------------------------------------

#if (defined(__x86_64__) || defined(__i386__)) && LDBL_MANT_DIG == 64

// Only here, on the x87 unit itself, is the long double format read: the
// first eight bytes hold the significand and the next two the sign and
// exponent, both little-endian as the processor is.
long double ToLongDouble(SoftwareExtended x) {
  unsigned char bytes[sizeof(long double)] = {};
  std::memcpy(bytes, &x.significand, 8);
  std::memcpy(bytes + 8, &x.signAndExponent, 2);
  long double value = 0;
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

SoftwareExtended FromLongDoubleBits(long double value) {
  SoftwareExtended x;
  std::memcpy(&x.significand, &value, 8);
  std::memcpy(&x.signAndExponent, reinterpret_cast<const unsigned char*>(&value) + 8, 2);
  return x;
}

// The operands every operation is tried on, pairwise: exponents at the edges
// of the extended, double and float ranges and at the distances where sums
// round, significands with the integer bit alone, a last bit, all ones, ties
// at 24 and 53 bits; denormals and pseudo-denormals; zeros, infinities, quiet
// and signalling NaNs, and unsupported encodings.
std::vector<SoftwareExtended> CraftedOperands() {
  const std::uint16_t exponents[] = {0x0001, 0x0002, 0x0040, 0x3f6a, 0x3f69, 0x3f80, 0x3f81, 0x3bcc, 0x3bcd,
                                     0x3c00, 0x3c01, 0x3fbe, 0x3fbf, 0x3fc0, 0x3ffe, 0x3fff, 0x4000, 0x401e,
                                     0x403e, 0x403f, 0x407e, 0x407f, 0x43fe, 0x43ff, 0x7ffd, 0x7ffe};
  const std::uint64_t significands[] = {0x8000000000000000u, 0x8000000000000001u, 0xFFFFFFFFFFFFFFFFu,
                                        0xC000000000000000u, 0xAAAAAAAAAAAAAAABu, 0x8000008000000000u,
                                        0xFFFFFF8000000000u, 0x8000000000000400u, 0xFFFFFFFFFFFFFC00u,
                                        0x8000000000000003u};
  // Exponent 0: denormals, and pseudo-denormals with the integer bit.
  const std::uint64_t kDenormals[] = {0x0000000000000001u, 0x4000000000000000u, 0x7FFFFFFFFFFFFFFFu,
                                      0x0000000000000003u, 0x8000000000000000u, 0xC000000000000001u};
  // Exponent 32767: infinity, quiet and signalling NaNs, pseudo-infinity and pseudo-NaNs.
  const std::uint64_t kTopExponent[] = {0x8000000000000000u, 0xC000000000000000u, 0xC000000000000001u,
                                        0xFFFFFFFFFFFFFFFFu, 0x8000000000000001u, 0x8000000000000005u,
                                        0xBFFFFFFFFFFFFFFFu, 0x0000000000000000u, 0x4000000000000001u};
  std::vector<SoftwareExtended> operands;
  for (std::uint16_t sign : {0x0000, 0x8000}) {
    for (std::uint16_t exponent : exponents) {
      for (std::uint64_t significand : significands) {
        operands.push_back(Fields(static_cast<std::uint16_t>(sign | exponent), significand));
      }
    }
    for (std::uint64_t significand : kDenormals) {
      operands.push_back(Fields(sign, significand));  // denormals, pseudo-denormals
    }
    operands.push_back(Fields(sign, 0));
    for (std::uint64_t significand : kTopExponent) {
      operands.push_back(Fields(static_cast<std::uint16_t>(sign | 0x7fff), significand));
    }
    operands.push_back(Fields(static_cast<std::uint16_t>(sign | 0x3fff), 0x4000000000000000u));  // unnormal
  }
  return operands;
}

// A random operand: most near 1 so that sums overlap, cancel and tie; some at
// the edges of the ranges; a few anywhere. Sparse significands make exact
// products and ties, near-full ones carries.
struct OperandSource {
  std::mt19937_64 random{20240611u};
  std::vector<SoftwareExtended> crafted = CraftedOperands();

  std::uint64_t Significand() {
    const std::uint64_t bits = random();
    switch (random() % 4) {
      case 0: return bits | 0x8000000000000000u;
      case 1: return (bits & random() & random() & random()) | 0x8000000000000000u;
      case 2: return ~(bits & random() & random() & random() & (random() >> (random() % 64))) | 0x8000000000000000u;
      default: return (bits << (random() % 64)) | 0x8000000000000000u;
    }
  }
  std::uint16_t Exponent() {
    const auto spread = [&](int centre, int width) {
      return static_cast<std::uint16_t>(centre + static_cast<int>(random() % (2 * width + 1)) - width);
    };
    switch (random() % 8) {
      case 0: return spread(0x40, 0x40);    // down to the denormals
      case 1: return spread(0x7fbe, 0x40);  // up to the largest
      case 2: return static_cast<std::uint16_t>(random() % 0x7fff);
      case 3: return spread(0x3f81, 40);    // the edge of float
      case 4: return spread(0x3c01, 64);    // the edge of double
      default: return spread(0x3fff, 70);
    }
  }
  SoftwareExtended Next() {
    if (random() % 16 == 0) return crafted[random() % crafted.size()];
    std::uint16_t exponent = Exponent();
    std::uint64_t significand = Significand();
    if (exponent == 0) significand >>= 1 + random() % 63;  // a denormal, not a pseudo-denormal
    return Fields(static_cast<std::uint16_t>(exponent | (random() % 2 ? 0x8000 : 0)), significand);
  }
};

// The hardware's side: the operands are read through volatile variables after
// the flags are cleared, and the result written to one before they are read,
// so the operation runs in between and the compiler folds nothing.
template <typename Hardware, typename Software>
void CompareArithmetic(const char* name, SoftwareExtended a, SoftwareExtended b, Hardware hardware,
                       Software software, Differences& differences) {
  volatile long double x = ToLongDouble(a);
  volatile long double y = ToLongDouble(b);
  volatile long double sink = 0;
  const int hardwareFlags = FlagsOf([&] { sink = hardware(x, y); });
  const SoftwareExtended expected = FromLongDoubleBits(sink);
  SoftwareExtended result;
  const int softwareFlags = FlagsOf([&] { result = software(a, b); });
  if (!PromisedResult(result, expected) || softwareFlags != hardwareFlags) {
    differences.Add(std::string(name) + " " + Show(a) + ", " + Show(b) + ": x87 " + Show(expected) +
                    ShowFlags(hardwareFlags) + ", software " + Show(result) + ShowFlags(softwareFlags));
  }
}

void CompareAllArithmetic(SoftwareExtended a, SoftwareExtended b, Differences& differences) {
  using LD = volatile long double&;
  CompareArithmetic("+", a, b, [](LD x, LD y) { return x + y; }, [](auto p, auto q) { return p + q; }, differences);
  CompareArithmetic("-", a, b, [](LD x, LD y) { return x - y; }, [](auto p, auto q) { return p - q; }, differences);
  CompareArithmetic("*", a, b, [](LD x, LD y) { return x * y; }, [](auto p, auto q) { return p * q; }, differences);
  CompareArithmetic("/", a, b, [](LD x, LD y) { return x / y; }, [](auto p, auto q) { return p / q; }, differences);
}

void CompareComparisons(SoftwareExtended a, SoftwareExtended b, Differences& differences) {
  volatile long double x = ToLongDouble(a);
  volatile long double y = ToLongDouble(b);
  volatile bool sink = false;
  struct Pair {
    const char* name;
    bool (*hardware)(volatile long double&, volatile long double&);
    bool (*software)(SoftwareExtended, SoftwareExtended);
  };
  const Pair pairs[] = {
      {"==", [](volatile long double& p, volatile long double& q) { return p == q; }, [](auto p, auto q) { return p == q; }},
      {"!=", [](volatile long double& p, volatile long double& q) { return p != q; }, [](auto p, auto q) { return p != q; }},
      {"<", [](volatile long double& p, volatile long double& q) { return p < q; }, [](auto p, auto q) { return p < q; }},
      {"<=", [](volatile long double& p, volatile long double& q) { return p <= q; }, [](auto p, auto q) { return p <= q; }},
      {">", [](volatile long double& p, volatile long double& q) { return p > q; }, [](auto p, auto q) { return p > q; }},
      {">=", [](volatile long double& p, volatile long double& q) { return p >= q; }, [](auto p, auto q) { return p >= q; }},
  };
  for (const Pair& pair : pairs) {
    const int hardwareFlags = FlagsOf([&] { sink = pair.hardware(x, y); });
    const bool expected = sink;
    bool result = false;
    const int softwareFlags = FlagsOf([&] { result = pair.software(a, b); });
    if (result != expected || softwareFlags != hardwareFlags) {
      differences.Add(Show(a) + " " + pair.name + " " + Show(b) + ": x87 " + std::to_string(expected) +
                      ShowFlags(hardwareFlags) + ", software " + std::to_string(result) + ShowFlags(softwareFlags));
    }
  }
}

// The stores to float and double, and the truncations to the integers. A
// store's result given as bits is held to the x87's, or where that is a NaN
// (all of exponentMask, not only it), to a quiet NaN (quietBit set).
void CompareConversionsOut(SoftwareExtended a, Differences& differences) {
  volatile long double x = ToLongDouble(a);
  const auto compare = [&](const char* name, auto hardware, auto software, std::uint64_t exponentMask = 0,
                           std::uint64_t quietBit = 0) {
    decltype(hardware()) expected{};
    const int hardwareFlags = FlagsOf([&] { expected = hardware(); });
    decltype(software()) result{};
    const int softwareFlags = FlagsOf([&] { result = software(); });
    const auto bits = [](auto value) { return static_cast<std::uint64_t>(value); };
    const std::uint64_t fraction = (exponentMask & (~exponentMask + 1)) - 1;  // the bits below the exponent
    const bool x87NaN = exponentMask != 0 && (bits(expected) & exponentMask) == exponentMask &&
                        (bits(expected) & fraction) != 0;
    const bool promised = x87NaN ? (bits(result) & (exponentMask | quietBit)) == (exponentMask | quietBit)
                                 : result == expected;
    if (!promised || softwareFlags != hardwareFlags) {
      differences.Add(std::string(name) + " " + Show(a) + ": x87 " + Hex(static_cast<std::uint64_t>(expected), 16) +
                      ShowFlags(hardwareFlags) + ", software " + Hex(static_cast<std::uint64_t>(result), 16) +
                      ShowFlags(softwareFlags));
    }
  };
  const auto floatBits = [](float value) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
  };
  const auto doubleBits = [](double value) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
  };
  compare("float", [&] { volatile float f = static_cast<float>(x); return floatBits(f); },
          [&] { return floatBits(float(a)); }, 0x7f800000u, 0x00400000u);
  compare("double", [&] { volatile double d = static_cast<double>(x); return doubleBits(d); },
          [&] { return doubleBits(double(a)); }, 0x7ff0000000000000u, 0x0008000000000000u);
  compare("long long", [&] { volatile long long v = static_cast<long long>(x); return v; },
          [&] { return static_cast<long long>(a); });
  compare("long", [&] { volatile long v = static_cast<long>(x); return v; }, [&] { return static_cast<long>(a); });
  compare("int", [&] { volatile int v = static_cast<int>(x); return v; }, [&] { return static_cast<int>(a); });
}

// A value placed for the stores: an exponent near the edges of float and
// double, and the bits under the 24th or the 53rd exactly half, just off it,
// or zero.
SoftwareExtended NearStoreEdge(OperandSource& source) {
  SoftwareExtended x = source.Next();
  const int precision = source.random() % 2 ? 24 : 53;
  const std::uint64_t half = std::uint64_t{1} << (63 - precision);
  const std::uint64_t low = x.significand & (2 * half - 1);
  const std::uint64_t choices[] = {half, half - 1, half + 1, 0, low};
  if (x.significand >> 63) x.significand = (x.significand & ~(2 * half - 1)) | choices[source.random() % 5];
  return x;
}

// ---- the tests against the x87 unit -------------------------------------------------

TEST(SoftwareExtendedX87, KnownCasesAreTheHardwaresToo) {
  SetFloatingPointEnvironment();
  Differences differences;
  for (const KnownCase& row : kKnownCases) {
    if (row.operation <= Operation::Divide) CompareAllArithmetic(row.a, row.b, differences);
    else if (row.operation <= Operation::ToLongLong) CompareConversionsOut(row.a, differences);
    else CompareComparisons(row.a, row.b, differences);
  }
  EXPECT_EQ(differences.count, 0) << differences.shown;
}

TEST(SoftwareExtendedX87, CraftedOperandsPairwise) {
  SetFloatingPointEnvironment();
  const std::vector<SoftwareExtended> operands = CraftedOperands();
  Differences differences;
  for (SoftwareExtended a : operands) {
    CompareConversionsOut(a, differences);
    for (SoftwareExtended b : operands) {
      CompareAllArithmetic(a, b, differences);
      CompareComparisons(a, b, differences);
    }
  }
  EXPECT_EQ(differences.count, 0) << differences.shown;
}

TEST(SoftwareExtendedX87, RandomSweep) {
  SetFloatingPointEnvironment();
  OperandSource source;
  Differences differences;
  for (int i = 0; i < 200000; ++i) {
    const SoftwareExtended a = source.Next();
    SoftwareExtended b = source.Next();
    if (i % 8 == 0) b = Fields(b.signAndExponent, a.significand);  // equal significands: cancellations
    CompareAllArithmetic(a, b, differences);
    if (i % 4 == 0) CompareComparisons(a, i % 16 == 0 ? -a : b, differences);
    CompareConversionsOut(NearStoreEdge(source), differences);
  }
  EXPECT_EQ(differences.count, 0) << differences.shown;
}

// Near the integer ranges: values whose truncation lands on or just past the
// limits of int and long long, with and without a fraction.
TEST(SoftwareExtendedX87, TruncationsAtTheLimits) {
  SetFloatingPointEnvironment();
  std::mt19937_64 random(77u);
  Differences differences;
  for (int i = 0; i < 20000; ++i) {
    const auto exponent = static_cast<std::uint16_t>(0x3ffe + random() % 68);
    std::uint64_t significand = random() | 0x8000000000000000u;
    if (i % 3 == 0) significand = ~(random() >> (random() % 64)) | 0x8000000000000000u;
    if (i % 5 == 0) significand = 0x8000000000000000u | (random() % 4);
    CompareConversionsOut(Fields(static_cast<std::uint16_t>(exponent | (random() % 2 ? 0x8000 : 0)), significand),
                          differences);
  }
  for (long double edge : {2147483647.0L, 2147483647.5L, 2147483648.0L, -2147483648.0L, -2147483648.5L,
                           -2147483649.0L, 0x1p63L, -0x1p63L, -0x1p63L - 1.0L, 0x1p63L - 1.0L, 0x1p64L, 0.5L,
                           -0.75L, 0x1p-16445L}) {
    CompareConversionsOut(FromLongDoubleBits(edge), differences);
  }
  EXPECT_EQ(differences.count, 0) << differences.shown;
}

// The conversions from float, double, the integers and long double, which the
// x87 unit makes with FLD and FILD.
TEST(SoftwareExtendedX87, ConversionsIn) {
  SetFloatingPointEnvironment();
  std::mt19937_64 random(99u);
  Differences differences;
  const auto compare = [&](const std::string& what, auto hardware, auto software) {
    volatile long double sink = 0;
    const int hardwareFlags = FlagsOf([&] { sink = hardware(); });
    const SoftwareExtended expected = FromLongDoubleBits(sink);
    SoftwareExtended result;
    const int softwareFlags = FlagsOf([&] { result = software(); });
    if (!PromisedResult(result, expected) || softwareFlags != hardwareFlags) {
      differences.Add(what + ": x87 " + Show(expected) + ShowFlags(hardwareFlags) + ", software " + Show(result) +
                      ShowFlags(softwareFlags));
    }
  };
  for (int i = 0; i < 50000; ++i) {
    const std::uint64_t bits = random();
    std::uint32_t floatBits = static_cast<std::uint32_t>(bits);
    if (i % 4 == 0) floatBits &= 0x807FFFFFu;  // subnormals and zeros
    if (i % 4 == 1) floatBits |= 0x7F800000u;  // infinities and NaNs
    std::uint64_t doubleBits = bits;
    if (i % 4 == 0) doubleBits &= 0x800FFFFFFFFFFFFFu;
    if (i % 4 == 1) doubleBits |= 0x7FF0000000000000u;
    float f = 0;
    double d = 0;
    std::memcpy(&f, &floatBits, sizeof f);
    std::memcpy(&d, &doubleBits, sizeof d);
    volatile float vf = f;
    volatile double vd = d;
    compare("float " + Hex(floatBits, 8), [&] { return static_cast<long double>(vf); },
            [&] { return SoftwareExtended(vf); });
    compare("double " + Hex(doubleBits, 16), [&] { return static_cast<long double>(vd); },
            [&] { return SoftwareExtended(vd); });
    const std::uint64_t narrow = bits >> (random() % 64);
    volatile long long vll = static_cast<long long>(narrow);
    volatile unsigned long long vull = narrow;
    volatile int vi = static_cast<int>(narrow);
    volatile unsigned vu = static_cast<unsigned>(narrow);
    volatile long vl = -static_cast<long>(narrow >> 1);
    compare("long long " + Hex(narrow, 16), [&] { return static_cast<long double>(vll); },
            [&] { return SoftwareExtended(vll); });
    compare("unsigned long long " + Hex(narrow, 16), [&] { return static_cast<long double>(vull); },
            [&] { return SoftwareExtended(vull); });
    compare("int", [&] { return static_cast<long double>(vi); }, [&] { return SoftwareExtended(vi); });
    compare("unsigned", [&] { return static_cast<long double>(vu); }, [&] { return SoftwareExtended(vu); });
    compare("long", [&] { return static_cast<long double>(vl); }, [&] { return SoftwareExtended(vl); });

    // A long double is taken as it is, by the portable steps: every finite
    // canonical value, denormals included, comes out unchanged and raises nothing.
    SoftwareExtended canonical =
        Fields(static_cast<std::uint16_t>((1 + random() % 0x7ffe) | (random() % 2 ? 0x8000 : 0)),
               random() | 0x8000000000000000u);
    if (i % 8 == 0) canonical = Fields(static_cast<std::uint16_t>(canonical.signAndExponent & 0x8000),
                                       canonical.significand >> (1 + random() % 63));
    volatile long double vld = ToLongDouble(canonical);
    compare("long double " + Show(canonical), [&] { return static_cast<long double>(vld); },
            [&] { return SoftwareExtended(static_cast<long double>(vld)); });
  }
  EXPECT_EQ(differences.count, 0) << differences.shown;
}

// The program's own arithmetic on singles: rotations co * a + si * b and the
// butterflies' sums, each stored to float. Singles with few significant bits
// put many results exactly on, or 2^-40 or less off, a float midpoint, where
// the 64-bit rounding before the store decides.
TEST(SoftwareExtendedX87, SingleExpressions) {
  SetFloatingPointEnvironment();
  std::mt19937_64 random(4096u);
  Differences differences;
  const auto single = [&](bool sparse) {
    std::uint32_t bits = static_cast<std::uint32_t>(random());
    if (sparse) bits &= 0xFF800000u | (static_cast<std::uint32_t>(random()) & static_cast<std::uint32_t>(random()));
    switch (random() % 8) {
      case 0: bits = (bits & 0x807FFFFFu) | 0x3F000000u; break;  // in [0.5, 1), as cosines are
      case 1: bits &= 0x80FFFFFFu; break;                        // subnormal and tiny
      case 2: bits |= 0x7E000000u; break;                        // huge
      default: bits = (bits & 0x83FFFFFFu) | 0x3C000000u; break;  // moderate
    }
    float value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
  };
  for (int i = 0; i < 100000; ++i) {
    const bool sparse = i % 2 == 0;
    volatile float co = single(sparse);
    volatile float si = single(sparse);
    volatile float a = single(sparse);
    volatile float b = single(sparse);
    volatile float hardware = 0;
    float software = 0;
    int hardwareFlags = FlagsOf([&] { hardware = float(static_cast<long double>(co) * a + static_cast<long double>(si) * b); });
    int softwareFlags = FlagsOf([&] { software = float(SoftwareExtended(co) * a + SoftwareExtended(si) * b); });
    if (std::bit_cast<std::uint32_t>(software) != std::bit_cast<std::uint32_t>(float(hardware)) ||
        softwareFlags != hardwareFlags) {
      differences.Add("rotation " + std::to_string(co) + "*" + std::to_string(a) + " + " + std::to_string(si) + "*" +
                      std::to_string(b) + ": " + ShowFlags(hardwareFlags) + " against " + ShowFlags(softwareFlags));
    }
    // Rounded to float at once, GCC computes a difference of two singles in
    // SSE single precision (the same value, by the double-rounding argument,
    // but with SSE's choice between two NaNs); the volatile long double keeps
    // it on the x87 unit.
    hardwareFlags = FlagsOf([&] {
      volatile long double wide = static_cast<long double>(a) - b;
      hardware = float(wide);
    });
    softwareFlags = FlagsOf([&] { software = float(SoftwareExtended(a) - b); });
    if (std::bit_cast<std::uint32_t>(software) != std::bit_cast<std::uint32_t>(float(hardware)) ||
        softwareFlags != hardwareFlags) {
      differences.Add("difference " + std::to_string(a) + " - " + std::to_string(b));
    }
  }
  EXPECT_EQ(differences.count, 0) << differences.shown;
}

#endif  // x86-64 with the x87 unit

}  // namespace
