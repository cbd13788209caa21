// The vector engine's passes with AVX2 and FMA: four doubles per register, so
// each vector of eight single lanes is worked in two halves where it is
// widened.
#include "spectral/vector_passes.h"

#include <immintrin.h>

#include <bit>
#include <cstdint>

#include "spectral/radix4_transform.h"

// Everything from here to the pop is compiled for AVX2 and FMA and only ever
// called after ProcessorHasAvx2(). The passes live in an anonymous namespace,
// so no AVX2 copy of a shared inline function can stand in for the plain one
// elsewhere in the program.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2,fma"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2,fma")
#endif

namespace {

#define BINSLIDE_VECTOR_LANES "vector_lanes_avx2.inc"
#include "vector_passes.inc"
#undef BINSLIDE_VECTOR_LANES

}  // namespace

bool RunAvx2VectorPasses(VectorEngine& engine, SpectrumBuffers& spectrum, VectorDirection direction, int passes) {
  return RunVectorPasses(engine, spectrum, direction, passes);
}

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
