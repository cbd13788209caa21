// Fuzz target: the reading of a typed number, as the dialogue uses it (the
// answer read as a number, then rounded to 16 bits, also with the skip
// question's 1.0 added). Any text may be typed; the only endings allowed are
// "Overflow" and "Type mismatch", an accepted number is finite, and nothing
// is left in the floating-point fault flags behind an accepted answer.
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <source_location>
#include <string_view>

#include "runtime/numeric_conversions.h"
#include "runtime/run_time_errors.h"

namespace {

constexpr int kFaultFlags = FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW;

// A broken invariant: the line that found it, then a crash for the fuzzer.
void Require(bool condition, std::source_location where = std::source_location::current()) {
  if (condition) return;
  std::fprintf(stderr, "invariant broken at %s:%u\n", where.file_name(), unsigned(where.line()));
  std::abort();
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
