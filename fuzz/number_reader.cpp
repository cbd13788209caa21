// Fuzz target: the reading of a typed number, as the dialogue uses it (the
// answer read as a number, then rounded to 16 bits, also with the skip
// question's 1.0 added). Any text may be typed; the only endings allowed are
// "Overflow" and "Type mismatch", an accepted number is finite, and nothing
// is left in the floating-point fault flags behind an accepted answer.
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "runtime/numeric_conversions.h"
#include "runtime/run_time_errors.h"

namespace {

constexpr int kFaultFlags = FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW;

void Require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  SetFloatingPointEnvironment();
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    const Double value = ParseNumber(text);
    Require(std::isfinite(value));
    Require(std::fetestexcept(kFaultFlags) == 0);
    const Int16 whole = RoundToInt16(Extended(value));
    Require(Extended(whole) - Extended(value) <= 0.5L && Extended(value) - Extended(whole) <= 0.5L);
    RoundToInt16(Extended(value) + 1.0L);
    Require(std::fetestexcept(kFaultFlags) == 0);
  } catch (const RunTimeError& ending) {
    Require(ending.kind == EndingKind::Error);
    Require(ending.number == ErrorNumber::Overflow || ending.number == ErrorNumber::TypeMismatch);
  }
  return 0;
}
