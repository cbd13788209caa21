// The vector engine's passes with arm64's Advanced SIMD (vector_lanes_neon.inc):
// two doubles per register, so a rotation of eight lanes takes four
// instructions per operation, and the 32 registers hold most of a
// butterfly's values. Part of the arm64 baseline: no target region needed.
#include "spectral/vector_passes.h"

#include <arm_neon.h>

#include <bit>
#include <cstdint>
#include <limits>

#include "spectral/radix4_transform.h"

namespace {

#define BINSLIDE_VECTOR_LANES "vector_lanes_neon.inc"
#include "vector_passes.inc"
#undef BINSLIDE_VECTOR_LANES

}  // namespace

bool RunNeonVectorPasses(VectorEngine& engine, SpectrumBuffers& spectrum, VectorDirection direction, int passes) {
  return RunVectorPasses(engine, spectrum, direction, passes);
}
