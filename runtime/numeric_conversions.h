// The number rules: rounding to integers, 16-bit division, the reading of
// typed numbers, and the floating-point environment.
// Every failure ends the program through RaiseRunTimeError:
// "Overflow" (6), "Division by zero" (11), "Type mismatch" (13).
#pragma once

#include <source_location>
#include <string_view>

#include "runtime/numeric_types.h"

// Round to nearest, ties to even; "Overflow" outside -32768..32767 or for a NaN.
Int16 RoundToInt16(Extended value, std::source_location where = std::source_location::current());
// Round to nearest, ties to even; "Overflow" outside the 32-bit range or for a NaN.
Int32 RoundToInt32(Extended value, std::source_location where = std::source_location::current());

// The leading number of a typed answer, as a double (0 when there is none).
// Decimal, or base 16 after "&H" and base 8 after "&O" or "&"; only the first
// 255 characters of the number are looked at. "Overflow" for a decimal
// magnitude not below the largest double and for base 16 or 8 digits that go
// beyond 32 bits; "Type mismatch" when a "%" or "&" type mark does not fit.
Double ParseNumber(std::string_view text, std::source_location where = std::source_location::current());

// a + b rounded once to double. Where double expressions are evaluated in
// the x87's wider format (i386), a plain a + b is rounded to 64 bits first and
// to double only when stored, which can land on a different double; there
// the sum is formed at the x87's double precision.
Double SumInDouble(Double a, Double b);

// 16-bit integer division, as the block size 8192 \ (16 \ wordBits) uses it:
// truncates toward zero; a zero divisor or an unrepresentable quotient
// (-32768 \ -1) is "Division by zero". The program's other integer arithmetic
// needs no helper: its 16-bit sums and products (the transforms' indices) stay
// inside 16 bits and are written as Int16(...) conversions where they occur,
// and the 32-bit expressions (block count, progress percentage, file
// positions) are formed in 64 bits, because the block count and the positions
// are widened so that a file of any length is processed.
Int16 Divide16(Int16 a, Int16 b, std::source_location where = std::source_location::current());

// Round to nearest, 64-bit significand, exception flags clear. Called once at start.
void SetFloatingPointEnvironment();
// Ends the program when an invalid operation ("Overflow"), a division by zero
// ("Division by zero") or an overflow ("Overflow") happened since the last
// check, then clears those flags. With both a division by zero and another
// fault flagged, the division by zero is reported.
void CheckFloatingPointFaults(std::source_location where = std::source_location::current());
