// The number rules: rounding to 16- and 32-bit integers, the integer arithmetic
// with its wrap-around and division faults, the reading of a typed number, and
// the floating-point environment with the check of its exception flags.
// Divisions: rounding | integer arithmetic | reading numbers | floating-point environment
#include "runtime/numeric_conversions.h"

#include <cfenv>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "runtime/run_time_errors.h"

namespace {

// ---- rounding --------------------------------------------------------------

// Ties to even, whatever the current rounding mode. The caller has already
// held the value within a few units of the 32-bit range, so the truncation to
// 64 bits is exact and cannot fault, and so is the fraction value - whole: the
// steps are exact in any format with at least 64 significand bits, so they
// need nothing of the x87's own.
// This runs for every encoded sample; floorl and fmodl cost several times more.
std::int64_t RoundHalfToEven(Extended value) {
  const auto whole = static_cast<std::int64_t>(value);  // toward zero
  const Extended fraction = value - Extended(whole);     // in (-1, 1)
  const bool odd = (whole & 1) != 0;
  if (fraction > 0.5L || (fraction == 0.5L && odd)) return whole + 1;
  if (fraction < -0.5L || (fraction == -0.5L && odd)) return whole - 1;
  return whole;
}

// The rounded value when it lies in lowest..highest; "Overflow" otherwise.
// NaN and infinities are turned away before any arithmetic, so the rounding
// itself never raises an exception flag.
std::int64_t RoundedWithin(Extended value, std::int64_t lowest, std::int64_t highest,
                           std::source_location where) {
  if (IsNaN(value) || value < Extended(lowest) - 1.0L || value > Extended(highest) + 1.0L) {
    RaiseRunTimeError(ErrorNumber::Overflow, where);
  }
  const std::int64_t rounded = RoundHalfToEven(value);
  if (rounded < lowest || rounded > highest) RaiseRunTimeError(ErrorNumber::Overflow, where);
  return rounded;
}

}  // namespace

Int16 RoundToInt16(Extended value, std::source_location where) {
  return static_cast<Int16>(RoundedWithin(value, -32768, 32767, where));
}

Int32 RoundToInt32(Extended value, std::source_location where) {
  return static_cast<Int32>(
      RoundedWithin(value, std::numeric_limits<Int32>::min(), std::numeric_limits<Int32>::max(), where));
}

// ---- integer arithmetic ------------------------------------------------------

Int16 Divide16(Int16 a, Int16 b, std::source_location where) {
  // -32768 / -1 is 32768, which 16 bits cannot hold; the processor reports it
  // as the same fault as a zero divisor.
  if (b == 0 || (a == std::numeric_limits<Int16>::min() && b == -1)) {
    RaiseRunTimeError(ErrorNumber::DivisionByZero, where);
  }
  return static_cast<Int16>(a / b);
}

// ---- reading numbers -------------------------------------------------------

namespace {

// Only this many characters from the start of the number are looked at.
constexpr std::size_t kNumberWindow = 255;
// Digits of a decimal significand; later digits only move the decimal point.
// 18 digits stay below 2^63 and so are exact in the 64-bit significand.
constexpr int kSignificandDigits = 18;
constexpr int kExponentDigitsLimit = 32767;
// The decimal exponent is held in this range before scaling. Any significand
// of at most 18 digits times 10^-346 is below half the smallest denormal, and
// times 10^314 is above the largest double, so the limits never change a result.
constexpr int kLowestDecimalExponent = -346;
constexpr int kHighestDecimalExponent = 314;

// What the type mark needs to know about a number read.
struct NumberRead {
  Extended value = 0.0L;
  bool hasDigits = false;
  bool isWhole = true;  // written without "." and without an exponent letter
  char typeMark = 0;    // the character after the number, upper-cased; 0 at the end of the window
};

bool IsDecimalBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
char UpperCase(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// 10^(2^k) rounded to the nearest value with a 64-bit significand, written as
// that significand times a power of two. Both factors are exact in Extended
// and so is their product, whatever long double is (a literal such as
// 0x9DC5ADA82B70B59Ep+43L would be rounded to the compiler's long double,
// which is double on armhf and armel, and a decimal one such as 1e32L again to
// 64 bits where long double is wider). The first five are exact, and so is
// every product of them up to 10^27 (5^27 < 2^64); a larger power carries at
// most a few roundings of the 64-bit significand, far below the 53 bits the
// double result keeps.
Extended Scaled(std::uint64_t significand, int exponent) {
  return Extended(significand) * Extended(std::ldexp(1.0, exponent));
}
const Extended kBinaryPowersOfTen[] = {
    Scaled(0xA000000000000000u, -60), Scaled(0xC800000000000000u, -57), Scaled(0x9C40000000000000u, -50),
    Scaled(0xBEBC200000000000u, -37), Scaled(0x8E1BC9BF04000000u, -10), Scaled(0x9DC5ADA82B70B59Eu, 43),
    Scaled(0xC2781F49FFCFA6D5u, 149), Scaled(0x93BA47C980E98CE0u, 362), Scaled(0xAA7EEBFB9DF9DE8Eu, 787)};
#if BINSLIDE_X87_EXTENDED
// Where long double is the x87 format the compiler rounds the decimal
// literals to the same values.
static_assert(0x9DC5ADA82B70B59Ep+43L == 1e32L && 0xC2781F49FFCFA6D5p+149L == 1e64L &&
              0x93BA47C980E98CE0p+362L == 1e128L && 0xAA7EEBFB9DF9DE8Ep+787L == 1e256L);
#endif

Extended PowerOfTen(int exponent) {
  Extended power = 1.0L;
  for (int k = 0; exponent != 0; ++k, exponent >>= 1) {
    if (exponent & 1) power *= kBinaryPowersOfTen[k];
  }
  return power;
}

// A decimal number: sign, digits with at most one ".", then an exponent letter
// E or D with its own sign and digits. Blanks, tabs, LF and CR are ignored
// wherever they stand; the first other character that does not fit ends the
// number and is its type mark.
//
// The value is the significand (up to 18 digits from the first non-zero one)
// times or divided by a power of ten, in extended precision, then rounded to
// double. For the usual answers the power is exact, so the extended result is
// the correctly rounded quotient or product (12.7 is 127 / 10, 2.5 is 25 / 10
// exactly, 1e3 is 1 * 1000).
NumberRead ReadDecimal(std::string_view window, std::source_location where) {
  enum class Stage { Sign, Significand, ExponentSign, ExponentDigits };
  Stage stage = Stage::Sign;
  NumberRead number;
  bool negative = false;
  bool seenPoint = false;
  std::uint64_t significand = 0;
  int significantDigits = 0;
  int pointShift = 0;  // decimal exponent that the point and the dropped digits give
  bool exponentNegative = false;
  int exponentDigits = 0;

  std::size_t i = 0;
  for (; i < window.size(); ++i) {
    const char c = window[i];
    if (IsDecimalBlank(c)) continue;
    if (stage == Stage::Sign && (c == '+' || c == '-')) {
      negative = c == '-';
      stage = Stage::Significand;
    } else if ((stage == Stage::Sign || stage == Stage::Significand) && IsDigit(c)) {
      stage = Stage::Significand;
      number.hasDigits = true;
      const int digit = c - '0';
      if (significantDigits == kSignificandDigits) {
        if (!seenPoint) ++pointShift;  // dropped, not rounded in
      } else if (significantDigits == 0 && digit == 0) {
        if (seenPoint) --pointShift;  // a leading zero only places the point
      } else {
        significand = significand * 10 + static_cast<std::uint64_t>(digit);
        ++significantDigits;
        if (seenPoint) --pointShift;
      }
    } else if ((stage == Stage::Sign || stage == Stage::Significand) && c == '.' && !seenPoint) {
      stage = Stage::Significand;
      seenPoint = true;
      number.isWhole = false;
    } else if ((stage == Stage::Sign || stage == Stage::Significand) &&
               (UpperCase(c) == 'E' || UpperCase(c) == 'D')) {
      stage = Stage::ExponentSign;
      number.isWhole = false;
    } else if (stage == Stage::ExponentSign && (c == '+' || c == '-')) {
      exponentNegative = c == '-';
      stage = Stage::ExponentDigits;
    } else if ((stage == Stage::ExponentSign || stage == Stage::ExponentDigits) && IsDigit(c)) {
      stage = Stage::ExponentDigits;
      exponentDigits = exponentDigits * 10 + (c - '0');
      if (exponentDigits > kExponentDigitsLimit) exponentDigits = kExponentDigitsLimit;
    } else {
      break;  // includes a second "."
    }
  }
  if (i < window.size()) number.typeMark = UpperCase(window[i]);

  if (significand != 0) {
    int exponent = (exponentNegative ? -exponentDigits : exponentDigits) + pointShift;
    if (exponent < kLowestDecimalExponent) exponent = kLowestDecimalExponent;
    if (exponent > kHighestDecimalExponent) exponent = kHighestDecimalExponent;
    const Extended scale = PowerOfTen(exponent < 0 ? -exponent : exponent);
    const Extended magnitude = exponent < 0 ? Extended(significand) / scale : Extended(significand) * scale;
    // Checked in extended precision, so the conversion below can neither
    // overflow nor leave the overflow flag behind.
    if (magnitude >= Extended(DBL_MAX)) RaiseRunTimeError(ErrorNumber::Overflow, where);
    // Below the double range this becomes a denormal or 0, which only sets
    // the underflow and inexact flags, and those are not faults.
    number.value = Extended(Double(negative ? -magnitude : magnitude));
  }
  return number;
}

int DigitValue(char c) {
  const char upper = UpperCase(c);
  if (IsDigit(upper)) return upper - '0';
  if (upper >= 'A' && upper <= 'F') return upper - 'A' + 10;
  return 99;  // not a digit of any base
}

// A base 16 or base 8 number: sign, then digits without blanks. A value of
// at most 16 bits reads as 16-bit two's complement unless the type mark "&"
// follows, a longer one as 32-bit two's complement. Digits that would take
// the value beyond 32 bits are "Overflow": such text must never pass as a
// valid answer (cutting it short could turn &HFFFFFFFFF into -1).
NumberRead ReadBased(std::string_view window, int base, std::source_location where) {
  NumberRead number;
  std::size_t i = 0;
  bool negative = false;
  if (i < window.size() && (window[i] == '+' || window[i] == '-')) {
    negative = window[i] == '-';
    ++i;
  }
  std::uint64_t digits = 0;
  for (; i < window.size() && DigitValue(window[i]) < base; ++i) {
    digits = digits * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(DigitValue(window[i]));
    if (digits > 0xFFFFFFFFu) RaiseRunTimeError(ErrorNumber::Overflow, where);
    number.hasDigits = true;
  }
  if (i < window.size()) number.typeMark = UpperCase(window[i]);

  const Int32 reading = (digits <= 0xFFFFu && number.typeMark != '&')
                            ? static_cast<Int32>(static_cast<Int16>(digits))
                            : static_cast<Int32>(static_cast<std::uint32_t>(digits));
  number.value = negative ? -Extended(reading) : Extended(reading);
  return number;
}

// "%" needs a whole number of 16 bits, "&" one of 32 bits; "!" and "#" fit
// any number, and every other character after a number is simply ignored.
void CheckTypeMark(const NumberRead& number, std::source_location where) {
  Extended lowest = 0.0L;
  Extended highest = 0.0L;
  if (number.typeMark == '%') {
    lowest = -32768.0L;
    highest = 32767.0L;
  } else if (number.typeMark == '&') {
    lowest = -2147483648.0L;
    highest = 2147483647.0L;
  } else {
    return;
  }
  if (!number.hasDigits || !number.isWhole || number.value < lowest || number.value > highest) {
    RaiseRunTimeError(ErrorNumber::TypeMismatch, where);
  }
}

}  // namespace

Double ParseNumber(std::string_view text, std::source_location where) {
  std::size_t start = 0;
  while (start < text.size() && (text[start] == ' ' || text[start] == '\t' || text[start] == '\n')) ++start;

  int base = 10;
  if (start < text.size() && text[start] == '&') {
    const char selector = start + 1 < text.size() ? UpperCase(text[start + 1]) : 0;
    base = selector == 'H' ? 16 : 8;
    // Without H or O the character after "&" is the first digit of an octal number.
    start += (selector == 'H' || selector == 'O') ? 2 : 1;
  }

  const std::string_view window = text.substr(start, kNumberWindow);
  const NumberRead number = base == 10 ? ReadDecimal(window, where) : ReadBased(window, base, where);
  CheckTypeMark(number, where);
  return Double(number.value);
}

Double SumInDouble(Double a, Double b) {
#if BINSLIDE_WIDE_DOUBLE_EVALUATION && defined(__i386__)
  // Precision control 10 (a 53-bit significand) for the one addition, then
  // the control word as it was. The sum's exponent range is the x87's, so an
  // overflow shows at the store, as it would in double; a sum in the range of
  // the double denormals is exact and stored as it is.
  std::uint16_t saved = 0;
  asm volatile("fnstcw %0" : "=m"(saved));
  const auto doublePrecision = static_cast<std::uint16_t>((saved & ~0x0300u) | 0x0200u);
  Double sum = 0;
  asm volatile("fldcw %3\n\tfldl %1\n\tfaddl %2\n\tfstpl %0\n\tfldcw %4"
               : "=m"(sum)
               : "m"(a), "m"(b), "m"(doublePrecision), "m"(saved));
  return sum;
#else
  return a + b;
#endif
}

// ---- floating-point environment ----------------------------------------------

namespace {

// The faults the program ends on; underflow, inexact and denormal operands
// only ever set their flags.
constexpr int kFaultFlags = FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW;

}  // namespace

void SetFloatingPointEnvironment() {
  // Round to nearest with ties to even, every exception masked (faults are
  // found by their flags, not by traps), flags clear: the standard library
  // sets what it can name.
  std::fesetenv(FE_DFL_ENV);
  std::fesetround(FE_TONEAREST);
#if defined(__x86_64__) || defined(__i386__)
  // What <cfenv> cannot name. x87 control word 0x037F: all six exceptions
  // masked (bits 0-5), precision control 11 (64-bit significand; the x87
  // evaluates every Extended expression), rounding control 00.
  const std::uint16_t x87Control = 0x037F;
  asm volatile("fldcw %0" : : "m"(x87Control));
  // MXCSR 0x1F80: all exceptions masked, round to nearest, and neither
  // flush-to-zero nor denormals-are-zero, so underflow stays gradual as on
  // the x87 (the vector engine and every float and double operation run here;
  // on i386 only the vector engine, and only where the processor has SSE).
#if defined(__i386__)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("sse"))
#endif
  {
    const std::uint32_t sseControl = 0x1F80;
    asm volatile("ldmxcsr %0" : : "m"(sseControl));
  }
#elif defined(__aarch64__)
  // FPCR: round to nearest (RMode 00), no flush-to-zero (FZ, bit 24; FZ16,
  // bit 19), IEEE NaN propagation (DN, bit 25, off) and no trap enabled
  // (bits 8-12, 15), so underflow stays gradual and faults leave flags.
  std::uint64_t control = __builtin_aarch64_get_fpcr64();
  control &= ~((std::uint64_t{3} << 22) | (std::uint64_t{1} << 24) | (std::uint64_t{1} << 19) |
               (std::uint64_t{1} << 25) | (std::uint64_t{0x1F} << 8) | (std::uint64_t{1} << 15));
  __builtin_aarch64_set_fpcr64(control);
#endif
  // Any other processor: its default environment has gradual underflow and
  // no traps wherever IEEE arithmetic is the default, which the program needs.
  std::feclearexcept(FE_ALL_EXCEPT);
}

void CheckFloatingPointFaults(std::source_location where) {
  const int raised = std::fetestexcept(kFaultFlags);
  std::feclearexcept(kFaultFlags);
  // A division by zero gives an infinity that later turns into an invalid
  // operation, so when both flags are up the division came first.
  if (raised & FE_DIVBYZERO) RaiseRunTimeError(ErrorNumber::DivisionByZero, where);
  if (raised & (FE_INVALID | FE_OVERFLOW)) RaiseRunTimeError(ErrorNumber::Overflow, where);
}
