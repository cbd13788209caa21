// The vector engine's passes with AVX-512 (F, VL, DQ): eight doubles per
// register, so a rotation of eight lanes takes one instruction per operation
// where AVX2 takes two, and the 32 registers hold a butterfly's values without
// spilling. The single-precision work keeps its 256-bit vectors (the same
// code as AVX2's, in the longer encoding that reaches the upper registers).
#include "spectral/vector_passes.h"

#include <immintrin.h>

#include <bit>
#include <cstdint>

#include "spectral/radix4_transform.h"

// Compiled for AVX-512 up to the pop and only called after
// ProcessorHasAvx512(); anonymous namespace as in vector_passes_avx2.cpp.
#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx512f,avx512vl,avx512dq,avx2,fma"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx512f,avx512vl,avx512dq,avx2,fma")
#endif

namespace {

#define BINSLIDE_VECTOR_LANES "vector_lanes_avx512.inc"
#include "vector_passes.inc"
#undef BINSLIDE_VECTOR_LANES

}  // namespace

bool RunAvx512VectorPasses(VectorEngine& engine, SpectrumBuffers& spectrum, VectorDirection direction, int passes) {
  return RunVectorPasses(engine, spectrum, direction, passes);
}

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
