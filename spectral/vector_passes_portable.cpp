// The vector engine's passes in plain C++ (vector_lanes_portable.inc), for
// every processor: the engine of the architectures without a lane layer of
// their own, and on the others the one that computes without their vector
// units. Compiled for the architecture's baseline, like the rest of the
// program.
#include "spectral/vector_passes.h"

#include <bit>
#include <cfenv>
#include <cstdint>
#include <cstring>
#include <limits>

#include "spectral/radix4_transform.h"

namespace {

#define BINSLIDE_VECTOR_LANES "vector_lanes_portable.inc"
#include "vector_passes.inc"
#undef BINSLIDE_VECTOR_LANES

}  // namespace

bool RunPortableVectorPasses(VectorEngine& engine, SpectrumBuffers& spectrum, VectorDirection direction, int passes) {
  return RunVectorPasses(engine, spectrum, direction, passes);
}
