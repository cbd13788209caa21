// The number rules: rounding to integers, the integer arithmetic the program
// relies on, the reading of typed numbers, and the floating-point environment.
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

// 16-bit integer arithmetic: results keep their low 16 bits; division truncates
// toward zero and a zero divisor or an unrepresentable quotient is "Division by zero".
Int16 Add16(Int16 a, Int16 b);
Int16 Subtract16(Int16 a, Int16 b);
Int16 Multiply16(Int16 a, Int16 b);
Int16 Divide16(Int16 a, Int16 b, std::source_location where = std::source_location::current());
// 32-bit: multiply keeps the low 32 bits, divide truncates toward zero.
Int32 Multiply32(Int32 a, Int32 b);
Int32 Divide32(Int32 a, Int32 b, std::source_location where = std::source_location::current());

// Round to nearest, 64-bit significand, exception flags clear. Called once at start.
void SetFloatingPointEnvironment();
// Ends the program when an invalid operation ("Overflow"), a division by zero
// ("Division by zero") or an overflow ("Overflow") happened since the last
// check, then clears those flags. With both a division by zero and another
// fault flagged, the division by zero is reported.
void CheckFloatingPointFaults(std::source_location where = std::source_location::current());
