// The vector engine's passes in plain C++ (vector_lanes_portable.inc), for
// every processor: the engine of the architectures without a lane layer of
// their own, and on the others the one that computes without their vector
// units. Compiled for the architecture's baseline, like the rest of the
// program, but on i386 (below).
#include "spectral/vector_passes.h"

#include <bit>
#include <cfenv>
#include <cstdint>
#include <cstring>
#include <limits>

#include "spectral/radix4_transform.h"

// On i386 the x87 unit would evaluate the lanes' float and double operations
// in its own wider format, and the passes' argument needs each one rounded
// in its own. What follows is compiled for SSE2, whose arithmetic is IEEE
// single and double, and runs only where the processor has it
// (vector_units_i386.cpp). A function of a header included above keeps the
// x87 arithmetic and is not inlined here: the passes call none with float or
// double arithmetic, only the extended engine's, which is right on the x87.
// Nor do they need the -ffloat-store the rest of the i386 build takes for
// the x87 (CMakeLists.txt): SSE2 rounds every operation in its own format,
// and the few Extended recomputations here store each result to memory. With
// it, every lane value went through the stack, and the passes' frames grew
// past 20 KiB, beyond what the program may take of a small stack.
#if defined(__i386__)
#pragma GCC target("sse2,fpmath=sse")
#pragma GCC optimize("no-float-store")
#endif

namespace {

#define BINSLIDE_VECTOR_LANES "vector_lanes_portable.inc"
#include "vector_passes.inc"
#undef BINSLIDE_VECTOR_LANES

}  // namespace

bool RunPortableVectorPasses(VectorEngine& engine, SpectrumBuffers& spectrum, VectorDirection direction, int passes) {
  return RunVectorPasses(engine, spectrum, direction, passes);
}
