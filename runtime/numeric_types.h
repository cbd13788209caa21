// The two floating-point formats of the program, named once.
// Every expression is evaluated in Extended (x87: 64-bit significand, round to
// nearest) and every value kept in a variable or array is rounded to Single.
// Each such rounding is written as an explicit Single(...) conversion.
#pragma once

#include <cstdint>
#include <limits>

using Extended = long double;
using Single = float;
using Double = double;

static_assert(std::numeric_limits<Extended>::digits == 64,
              "evaluation needs the x87 extended format with a 64-bit significand");
static_assert(std::numeric_limits<Single>::digits == 24 && sizeof(Single) == 4,
              "storage needs IEEE single precision");
static_assert(std::numeric_limits<Double>::digits == 53, "IEEE double expected");
#if defined(FLT_EVAL_METHOD) && FLT_EVAL_METHOD != 0 && FLT_EVAL_METHOD != -1
#error "float expressions must not be evaluated in a hidden wider format"
#endif
// Fast-math reorders and contracts expressions, and with them the output bytes.
#if defined(__FAST_MATH__)
#error "the program must be compiled without -ffast-math"
#endif

// Integers of the design: 16-bit unless said otherwise.
using Int16 = std::int16_t;
using Int32 = std::int32_t;
