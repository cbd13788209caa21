// The four working arrays of the spectral engine: the complex block being
// transformed (real, imag) and the cosine and sine tables. Each holds 4096
// single-precision values; element i of the design (1-based) is [i - 1].
#pragma once

#include <array>

#include "runtime/numeric_types.h"

constexpr Int16 kTransformPoints = 4096;  // N = 4^M
constexpr Int16 kTransformStages = 6;     // M

using SpectrumArray = std::array<Single, kTransformPoints>;

// 1-based access, as the derivations index the arrays.
inline Single& Element(SpectrumArray& array, int index) { return array[index - 1]; }
inline Single Element(const SpectrumArray& array, int index) { return array[index - 1]; }

// Aligned to a cache line so that the vector engine's eight-lane loads of
// the arrays never straddle two lines.
struct alignas(64) SpectrumBuffers {
  SpectrumArray real{};
  SpectrumArray imag{};
};

struct TwiddleTables {
  SpectrumArray cosine{};
  SpectrumArray sine{};
};
