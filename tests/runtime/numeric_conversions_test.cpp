// The number rules: reading typed numbers, rounding to 16 and 32 bits, the
// wrapping integer arithmetic, and the floating-point environment and its
// fault flags.
#include "runtime/numeric_conversions.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfenv>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>

#include "runtime/run_time_errors.h"
#include "tests/support/test_helpers.h"

namespace {

constexpr int kNoError = 0;
constexpr int kFaultFlags = FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW;

std::string Visible(const std::string& text) {
  std::string shown;
  for (char c : text) {
    if (c == '\t') shown += "\\t";
    else if (c == '\n') shown += "\\n";
    else if (c == '\r') shown += "\\r";
    else shown += c;
  }
  return shown.size() > 40 ? shown.substr(0, 20) + "...(" + std::to_string(text.size()) + " chars)" : shown;
}

// ---- ParseNumber -------------------------------------------------------------

struct ParseCase {
  std::string text;
  double expected;
  int error;
};

TEST(NumericParseNumber, ReadsTypedNumbers) {
  const std::string zeros251(251, '0');
  const ParseCase cases[] = {
      // Plain decimals.
      {"", 0.0, kNoError},
      {"   \t ", 0.0, kNoError},
      {"16", 16.0, kNoError},
      {"  16 bits", 16.0, kNoError},
      {"16abc", 16.0, kNoError},
      {"-2047", -2047.0, kNoError},
      {"+16", 16.0, kNoError},
      {"12.7", 12.7, kNoError},
      {"2.5", 2.5, kNoError},
      {".5", 0.5, kNoError},
      {"0.05", 0.05, kNoError},
      {"1.2.3", 1.2, kNoError},
      {"abc", 0.0, kNoError},
      {"-", 0.0, kNoError},
      {"--5", 0.0, kNoError},
      {"16-3", 16.0, kNoError},
      // Blanks, tabs, LF and CR inside a decimal number are ignored; leading
      // tabs and LFs are skipped like blanks.
      {"1 6", 16.0, kNoError},
      {"- 5", -5.0, kNoError},
      {"1\t6", 16.0, kNoError},
      {"1\n6", 16.0, kNoError},
      {"1\r6", 16.0, kNoError},
      {"\t\n 16", 16.0, kNoError},
      {"\t\n &H10", 16.0, kNoError},
      // CR is not skipped before the number: "&" then ends an empty decimal
      // and is taken as its type mark.
      {"\r&H10", 0.0, ErrorNumber::TypeMismatch},
      {"1 . 5 e 1", 15.0, kNoError},
      // Exponents: E or D in either case, optional sign, missing digits = 0.
      {"1e3", 1000.0, kNoError},
      {"1D3", 1000.0, kNoError},
      {"1d3", 1000.0, kNoError},
      {"1E", 1.0, kNoError},
      {"1E+", 1.0, kNoError},
      {"1e-", 1.0, kNoError},
      {"25E-1", 2.5, kNoError},
      {"1.5E-1", 0.15, kNoError},
      {"1E3E4", 1000.0, kNoError},
      {"0E99999", 0.0, kNoError},
      {"1E-99999", 0.0, kNoError},
      {"1E99999", 0.0, ErrorNumber::Overflow},
      {"1E400", 0.0, ErrorNumber::Overflow},
      {"-1E400", 0.0, ErrorNumber::Overflow},
      {"1.8e308", 0.0, ErrorNumber::Overflow},
      {"1.7976931348623157e308", DBL_MAX, kNoError},
      // Below the double range: denormal or zero, never an error.
      {"4.9e-324", std::numeric_limits<double>::denorm_min(), kNoError},
      {"2.4e-324", 0.0, kNoError},
      {"1e-400", 0.0, kNoError},
      // The significand keeps 18 digits from the first non-zero one; the rest
      // only move the point. 2^60 + 128 lies between two doubles; the true
      // value 1152921504606847109 would round up to 2^60 + 256, the 18-digit
      // significand 115292150460684710 * 10 rounds down to 2^60.
      {"1152921504606847109", 0x1p60, kNoError},
      {"0000000000000000000000012.7", 12.7, kNoError},
      {"12345678901234567890123", 12345678901234567800000.0, kNoError},
      // Type marks.
      {"16%", 16.0, kNoError},
      {"16 %", 16.0, kNoError},
      {"-32768%", -32768.0, kNoError},
      {"32767%", 32767.0, kNoError},
      {"40000&", 40000.0, kNoError},
      {"-2147483648&", -2147483648.0, kNoError},
      {"16.5!", 16.5, kNoError},
      {"16.5#", 16.5, kNoError},
      {"16.5%", 0.0, ErrorNumber::TypeMismatch},
      {"16.%", 0.0, ErrorNumber::TypeMismatch},
      {"1E1%", 0.0, ErrorNumber::TypeMismatch},
      {"40000%", 0.0, ErrorNumber::TypeMismatch},
      {"32768%", 0.0, ErrorNumber::TypeMismatch},
      {"2147483648&", 0.0, ErrorNumber::TypeMismatch},
      {"%", 0.0, ErrorNumber::TypeMismatch},
      {"1.2.3%", 1.2, kNoError},  // the second "." is the character after the number
      // Bases 16 and 8.
      {"&H10", 16.0, kNoError},
      {"&h10", 16.0, kNoError},
      {"  &Hff", 255.0, kNoError},
      {"&O17", 15.0, kNoError},
      {"&o17", 15.0, kNoError},
      {"&17", 15.0, kNoError},
      {"&18", 1.0, kNoError},
      {"&HFFFF", -1.0, kNoError},
      {"&H8000", -32768.0, kNoError},
      {"&H7FFF", 32767.0, kNoError},
      {"&HFFFF&", 65535.0, kNoError},
      {"&HFFFF%", -1.0, kNoError},
      {"&H10000", 65536.0, kNoError},
      {"&HFFFFFFFF", -1.0, kNoError},
      {"&H80000000", -2147483648.0, kNoError},
      {"&HFFFFFFFF&", -1.0, kNoError},
      {"&H-10", -16.0, kNoError},
      {"&H-FFFF", 1.0, kNoError},
      {"&H", 0.0, kNoError},
      {"&", 0.0, kNoError},
      {"&H 10", 0.0, kNoError},
      {"&H1G", 1.0, kNoError},
      {"&H0000000000001F", 31.0, kNoError},
      {"&H10000%", 0.0, ErrorNumber::TypeMismatch},
      {"&H%", 0.0, ErrorNumber::TypeMismatch},
      {"&H100000000", 0.0, ErrorNumber::Overflow},
      {"&HFFFFFFFFF", 0.0, ErrorNumber::Overflow},
      {"&O40000000000", 0.0, ErrorNumber::Overflow},
      // Only 255 characters from the start of the number are looked at; the
      // leading blanks and the base prefix do not count.
      {std::string(300, ' ') + "16", 16.0, kNoError},
      {zeros251 + "16.5%", 16.5, kNoError},
      {zeros251.substr(1) + "16.5%", 0.0, ErrorNumber::TypeMismatch},
      {"1" + std::string(254, ' ') + "6", 1.0, kNoError},
      {"1" + std::string(253, ' ') + "6", 16.0, kNoError},
      {"&H" + std::string(254, '0') + "1F", 1.0, kNoError},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE("text \"" + Visible(c.text) + "\"");
    std::feclearexcept(FE_ALL_EXCEPT);
    double value = 0.0;
    const int error = ErrorNumberRaisedBy([&] { value = ParseNumber(c.text); });
    EXPECT_EQ(error, c.error);
    if (c.error == kNoError) {
      EXPECT_EQ(value, c.expected);
      // The program checks these flags after each block; reading an answer
      // must never leave one behind.
      EXPECT_EQ(std::fetestexcept(kFaultFlags), 0);
    }
  }
}

// ---- RoundToInt16 / RoundToInt32 ---------------------------------------------

struct RoundCase {
  Extended value;
  Int32 expected;
  int error;
};

// One rounding to double, also where double expressions are evaluated in the
// x87's wider format (i386): there a plain sum of 1 and 2^-53 + 2^-64 is
// rounded to 64 bits first, onto a tie (1 + 2^-53), which then goes to 1.
TEST(NumericRounding, SumInDoubleRoundsOnce) {
  struct Case {
    Double a, b, expected;
  };
  volatile Double tieMaker = 0x1p-53 + 0x1p-64;
  const Case cases[] = {
      {1.0, tieMaker, 1.0 + 0x1p-52},
      {-1.0, -tieMaker, -1.0 - 0x1p-52},
      {0.49999999999999994, 1.0, 1.5},
      {1.0, 0x1p-53, 1.0},  // a tie without the low bit: to even
      {DBL_MAX, DBL_MAX, std::numeric_limits<Double>::infinity()},
      {0x1p-1074, 0x1p-1074, 0x1p-1073},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SumInDouble(c.a, c.b), c.expected) << c.a << " + " << c.b;
  }
  std::feclearexcept(FE_ALL_EXCEPT);
}

TEST(NumericRounding, RoundsToNearestEvenWithinSixteenBits) {
  const Extended nan = Extended(std::numeric_limits<double>::quiet_NaN());
  const Extended infinity = Extended(std::numeric_limits<double>::infinity());
  const RoundCase cases[] = {
      {0.5L, 0, kNoError},
      {1.5L, 2, kNoError},
      {2.5L, 2, kNoError},
      {3.5L, 4, kNoError},
      {-0.5L, 0, kNoError},
      {-1.5L, -2, kNoError},
      {-2.5L, -2, kNoError},
      // Formed in Extended, as long double is double on some targets (armhf).
      {Extended(0.5L) - Extended(0x1p-64L), 0, kNoError},
      {Extended(0.5L) + Extended(0x1p-63L), 1, kNoError},
      {Extended(-0.5L) - Extended(0x1p-63L), -1, kNoError},
      {1022.5L + 1.0L, 1024, kNoError},
      {-0.5L + 1.0L, 0, kNoError},
      {32767.4L, 32767, kNoError},
      {-32768.5L, -32768, kNoError},
      {32767.5L, 0, ErrorNumber::Overflow},
      {Extended(-32768.5L) - Extended(0x1p-40L), 0, ErrorNumber::Overflow},
      {40000.0L, 0, ErrorNumber::Overflow},
      {nan, 0, ErrorNumber::Overflow},
      {infinity, 0, ErrorNumber::Overflow},
      {-infinity, 0, ErrorNumber::Overflow},
  };
  for (const RoundCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "value " << static_cast<double>(c.value));
    std::feclearexcept(FE_ALL_EXCEPT);
    Int16 result = 0;
    EXPECT_EQ(ErrorNumberRaisedBy([&] { result = RoundToInt16(c.value); }), c.error);
    if (c.error == kNoError) {
      EXPECT_EQ(result, c.expected);
    }
    EXPECT_EQ(std::fetestexcept(kFaultFlags), 0);
  }
}

TEST(NumericRounding, RoundsToNearestEvenWithinThirtyTwoBits) {
  const RoundCase cases[] = {
      {2147483647.4L, 2147483647, kNoError},
      {2147483646.5L, 2147483646, kNoError},
      {-2147483648.5L, std::numeric_limits<Int32>::min(), kNoError},
      {-2147483647.5L, std::numeric_limits<Int32>::min(), kNoError},
      {65536.5L, 65536, kNoError},
      {2147483647.5L, 0, ErrorNumber::Overflow},
      {-2147483648.6L, 0, ErrorNumber::Overflow},
      {1e30L, 0, ErrorNumber::Overflow},
      {Extended(std::numeric_limits<double>::quiet_NaN()), 0, ErrorNumber::Overflow},
  };
  for (const RoundCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "value " << static_cast<double>(c.value));
    Int32 result = 0;
    EXPECT_EQ(ErrorNumberRaisedBy([&] { result = RoundToInt32(c.value); }), c.error);
    if (c.error == kNoError) {
      EXPECT_EQ(result, c.expected);
    }
  }
}

// ---- integer arithmetic ------------------------------------------------------

TEST(NumericIntegers, SixteenBitDivisionTruncatesAndFailsOnlyWhenTheQuotientCannotBeHeld) {
  EXPECT_EQ(Divide16(-7, 2), -3);
  EXPECT_EQ(Divide16(7, -2), -3);
  EXPECT_EQ(Divide16(8192, Divide16(16, 4)), 2048);
  EXPECT_EQ(ErrorNumberRaisedBy([] { Divide16(5, 0); }), ErrorNumber::DivisionByZero);
  EXPECT_EQ(ErrorNumberRaisedBy([] { Divide16(-32768, -1); }), ErrorNumber::DivisionByZero);
}

// ---- floating-point environment ----------------------------------------------

// Spoils everything the program relies on that this processor lets a
// program change, and checks it back after SetFloatingPointEnvironment.
#if defined(__x86_64__)
std::uint16_t X87ControlWord() {
  std::uint16_t control = 0;
  asm volatile("fnstcw %0" : "=m"(control));
  return control;
}

void LoadX87ControlWord(std::uint16_t control) { asm volatile("fldcw %0" : : "m"(control)); }

std::uint32_t SseControl() {
  std::uint32_t control = 0;
  asm volatile("stmxcsr %0" : "=m"(control));
  return control;
}

void LoadSseControl(std::uint32_t control) { asm volatile("ldmxcsr %0" : : "m"(control)); }

// 53-bit x87 precision, flush-to-zero and denormals-are-zero on SSE.
void SpoilProcessorModes() {
  LoadX87ControlWord(static_cast<std::uint16_t>((X87ControlWord() & ~0x0300u) | 0x0200u));
  LoadSseControl(SseControl() | 0x8040u);
}
#elif defined(__aarch64__)
// Flush-to-zero (FPCR.FZ) and the default-NaN mode (FPCR.DN).
void SpoilProcessorModes() {
  __builtin_aarch64_set_fpcr64(__builtin_aarch64_get_fpcr64() | (std::uint64_t{1} << 24) | (std::uint64_t{1} << 25));
}
#else
void SpoilProcessorModes() {}
#endif

TEST(NumericFloatingPoint, EnvironmentRestoresFullPrecisionNearestAndGradualUnderflow) {
  // Rounding upward and a raised flag, besides the processor's own modes.
  SpoilProcessorModes();
  std::fesetround(FE_UPWARD);
  std::feraiseexcept(FE_OVERFLOW);

  SetFloatingPointEnvironment();

  EXPECT_EQ(std::fegetround(), FE_TONEAREST);
  EXPECT_EQ(std::fetestexcept(FE_ALL_EXCEPT), 0);
  const Extended one = Extended(Double(1.0));
  const Extended smallest = Extended(0x1p-63);
  EXPECT_NE(one + smallest, one) << "Extended is not computing with a 64-bit significand";
  EXPECT_EQ(one + Extended(0x1p-64), one) << "Extended keeps more than a 64-bit significand";
  volatile float denormal = 0x1p-130f;
  volatile float two = 2.0f;
  // Compared as bits: with denormals-are-zero a float comparison would
  // itself see the expected denormal as 0.
  const float product = denormal * two;
  EXPECT_EQ(std::bit_cast<std::uint32_t>(product), std::bit_cast<std::uint32_t>(0x1p-129f))
      << "single precision flushes denormals to zero";
  std::feclearexcept(FE_ALL_EXCEPT);
}

TEST(NumericFloatingPoint, FaultFlagsBecomeTheirRunTimeErrorsAndAreCleared) {
  SetFloatingPointEnvironment();
  volatile double zero = 0.0;
  volatile double one = 1.0;
  volatile double largest = DBL_MAX;
  // Read from a volatile, so that nothing is folded at compile time; every
  // result goes to the volatile sink (the evaluation type may be the
  // software one, which has no volatile operations).
  const Extended extendedZero = Extended(Double(zero));
  volatile double sink = 0.0;
  struct FaultCase {
    const char* what;
    std::function<void()> cause;
    int error;
  };
  const FaultCase cases[] = {
      {"1 / 0", [&] { sink = one / zero; }, ErrorNumber::DivisionByZero},
      {"0 / 0", [&] { sink = zero / zero; }, ErrorNumber::Overflow},
      {"DBL_MAX * 2", [&] { sink = largest * 2.0; }, ErrorNumber::Overflow},
      {"extended 0 / 0", [&] { sink = Double(extendedZero / extendedZero); }, ErrorNumber::Overflow},
      {"extended overflow on the store to single",
       [&] { sink = Double(Single(Extended(Double(largest)) * Extended(Double(largest)))); }, ErrorNumber::Overflow},
      {"1 / 0 then 0 * infinity", [&] { sink = zero * (one / zero); }, ErrorNumber::DivisionByZero},
      {"underflow only", [&] { sink = one * 1e-300 * 1e-300; }, kNoError},
      {"inexact only", [&] { sink = one / 3.0; }, kNoError},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.what);
    c.cause();
    EXPECT_EQ(ErrorNumberRaisedBy([] { CheckFloatingPointFaults(); }), c.error);
    // Once reported, the same fault is not reported again.
    EXPECT_EQ(ErrorNumberRaisedBy([] { CheckFloatingPointFaults(); }), kNoError);
  }
  std::feclearexcept(FE_ALL_EXCEPT);
}

}  // namespace

// Whatever is typed, reading it either gives a finite number, with no
// floating-point fault left behind, or ends with "Overflow" or "Type mismatch".
TEST(NumericParseNumber, ArbitraryAnswersGiveANumberOrAReportedError) {
  const std::string alphabet = "0123456789000999 .+-eEdD&HhOo%!#,\t\r\nabcF";
  PseudoRandom random{7};
  SetFloatingPointEnvironment();
  int numbers = 0, errors = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    for (std::uint32_t n = random.Below(round % 10 == 0 ? 300 : 24); n > 0; --n) {
      text += alphabet[random.Below(std::uint32_t(alphabet.size()))];
    }
    double value = 0.0;
    const std::optional<RunTimeError> error = EndingRaisedBy([&] { value = ParseNumber(text); });
    if (!error) {
      ASSERT_TRUE(std::isfinite(value)) << text;
      ASSERT_EQ(std::fetestexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW), 0) << text;
      ++numbers;
    } else {
      ASSERT_TRUE(error->number == ErrorNumber::Overflow || error->number == ErrorNumber::TypeMismatch)
          << text << " gave error " << error->number;
      std::feclearexcept(FE_ALL_EXCEPT);
      ++errors;
    }
  }
  // Both outcomes must really have been exercised.
  EXPECT_GT(numbers, 1000);
  EXPECT_GT(errors, 100);
}
