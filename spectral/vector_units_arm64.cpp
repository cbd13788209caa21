// The vector units of arm64: Advanced SIMD is part of every AArch64
// processor, so the NEON lanes always run; NO87 (no vector unit) takes the
// portable lanes, as there is no x87 engine to keep.
#include "spectral/vector_passes.h"
#include "spectral/vector_transform.h"

std::vector<VectorLanes> LanesOfThisBuild() { return {VectorLanes::Neon, VectorLanes::Portable}; }

bool ProcessorRunsLanes(VectorLanes lanes) { return lanes == VectorLanes::Neon || lanes == VectorLanes::Portable; }

std::optional<VectorLanes> FastestLanes() { return VectorLanes::Neon; }

std::optional<VectorLanes> LanesWithoutVectorUnit() { return VectorLanes::Portable; }

bool RunLanePasses(VectorEngine& engine, SpectrumBuffers& spectrum, VectorDirection direction, int passes) {
  switch (engine.lanes) {
    case VectorLanes::Neon: return RunNeonVectorPasses(engine, spectrum, direction, passes);
    case VectorLanes::Portable: return RunPortableVectorPasses(engine, spectrum, direction, passes);
    case VectorLanes::Avx2:
    case VectorLanes::Avx512: return false;
  }
  return false;
}
