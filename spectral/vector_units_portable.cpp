// Any other processor: the portable lanes are the engine, with NO87 or
// without (the extended engine computes in a software type there, many times
// slower, and stays the reference the tests compare with).
#include "spectral/vector_passes.h"
#include "spectral/vector_transform.h"

std::vector<EngineKind> VectorEngineKindsOfThisBuild() { return {EngineKind::Portable}; }

bool ProcessorRunsEngine(EngineKind kind) { return kind == EngineKind::Extended || kind == EngineKind::Portable; }

EngineKind FastestEngineKind() { return EngineKind::Portable; }

EngineKind EngineKindWithoutVectorUnit() { return EngineKind::Portable; }

bool RunLanePasses(VectorEngine& engine, SpectrumBuffers& spectrum, VectorDirection direction, int passes) {
  if (engine.kind == EngineKind::Portable) return RunPortableVectorPasses(engine, spectrum, direction, passes);
  return false;
}
