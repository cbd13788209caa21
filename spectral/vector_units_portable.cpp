// Any other processor: the portable lanes are the engine, with NO87 or
// without (the extended engine computes in a software type there, many times
// slower, and stays the reference the tests compare with).
#include "spectral/vector_passes.h"
#include "spectral/vector_transform.h"

std::vector<VectorLanes> LanesOfThisBuild() { return {VectorLanes::Portable}; }

bool ProcessorRunsLanes(VectorLanes lanes) { return lanes == VectorLanes::Portable; }

std::optional<VectorLanes> FastestLanes() { return VectorLanes::Portable; }

std::optional<VectorLanes> LanesWithoutVectorUnit() { return VectorLanes::Portable; }

bool RunLanePasses(VectorEngine& engine, SpectrumBuffers& spectrum, VectorDirection direction, int passes) {
  if (engine.lanes == VectorLanes::Portable) return RunPortableVectorPasses(engine, spectrum, direction, passes);
  return false;
}
