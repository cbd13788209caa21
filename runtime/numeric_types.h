// The floating-point types of the program, named once: Single, which every
// value kept in a variable or array is rounded to (each such rounding written
// as an explicit Single(...) conversion); Extended (64-bit significand, round
// to nearest), which the design evaluates every expression in; and Double,
// which the codec and the vector engine evaluate in where their arguments
// show that it gives the same single as Extended.
//
// Extended is the x87 long double where the processor has the 80-bit unit
// (x86-64 and i386). Elsewhere long double is another format (binary128 on arm64, a
// pair of doubles on ppc64el) that rounds differently, so the program uses
// its own software type with the x87 format's significand, exponent range,
// rounding and flags. BINSLIDE_NATIVE_LONG_DOUBLE builds the other
// processors with their own long double instead: a build that is wrong on
// purpose, for showing which tests notice a different evaluation format.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>

#if (defined(__x86_64__) || defined(__i386__)) && !defined(BINSLIDE_ARCH_PORTABLE)
#define BINSLIDE_X87_EXTENDED 1
#else
#define BINSLIDE_X87_EXTENDED 0
#endif

#if BINSLIDE_X87_EXTENDED || defined(BINSLIDE_NATIVE_LONG_DOUBLE)
using Extended = long double;
inline bool IsNaN(Extended value) { return std::isnan(value); }
#else
#include "runtime/software_extended.h"
using Extended = SoftwareExtended;
#endif
using Single = float;
using Double = double;

#if BINSLIDE_X87_EXTENDED
static_assert(std::numeric_limits<Extended>::digits == 64,
              "evaluation needs the x87 extended format with a 64-bit significand");
#endif
static_assert(std::numeric_limits<Single>::digits == 24 && sizeof(Single) == 4 && std::numeric_limits<Single>::is_iec559,
              "storage needs IEEE single precision");
static_assert(std::numeric_limits<Double>::digits == 53 && std::numeric_limits<Double>::is_iec559,
              "IEEE double expected");
// On i386 the x87 unit evaluates float and double expressions too
// (FLT_EVAL_METHOD 2), in the very format Extended names, with the 64-bit
// precision SetFloatingPointEnvironment sets: the program's own arithmetic.
// What must round in double there says so: the vector engine's passes are
// compiled for SSE2, and the few double sums elsewhere take the x87's
// double precision for their one operation (numeric_conversions.h). Any
// other target must evaluate float and double in their own formats.
#if defined(FLT_EVAL_METHOD) && FLT_EVAL_METHOD != 0 && FLT_EVAL_METHOD != -1 && \
    !(FLT_EVAL_METHOD == 2 && defined(__i386__) && BINSLIDE_X87_EXTENDED)
#error "float expressions must not be evaluated in a hidden wider format"
#endif
// Whether double expressions are evaluated in the x87's wider format (i386).
#if defined(FLT_EVAL_METHOD) && FLT_EVAL_METHOD == 2
#define BINSLIDE_WIDE_DOUBLE_EVALUATION 1
#else
#define BINSLIDE_WIDE_DOUBLE_EVALUATION 0
#endif
// Fast-math reorders and contracts expressions, and with them the output bytes.
#if defined(__FAST_MATH__)
#error "the program must be compiled without -ffast-math"
#endif

// Integers of the design: 16-bit unless said otherwise.
using Int16 = std::int16_t;
using Int32 = std::int32_t;
