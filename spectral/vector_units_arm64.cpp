// The vector units of arm64: Advanced SIMD is part of every AArch64
// processor, so the NEON lanes always run; NO87 (no vector unit) takes the
// portable lanes, as there is no x87 engine to keep.
#include "spectral/vector_passes.h"
#include "spectral/vector_transform.h"

std::vector<EngineKind> VectorEngineKindsOfThisBuild() { return {EngineKind::Neon, EngineKind::Portable}; }

bool ProcessorRunsEngine(EngineKind kind) {
  return kind == EngineKind::Extended || kind == EngineKind::Neon || kind == EngineKind::Portable;
}

EngineKind FastestEngineKind() { return EngineKind::Neon; }

EngineKind EngineKindWithoutVectorUnit() { return EngineKind::Portable; }

bool RunLanePasses(VectorEngine& engine, SpectrumBuffers& spectrum, VectorDirection direction, int passes) {
  switch (engine.kind) {
    case EngineKind::Neon: return RunNeonVectorPasses(engine, spectrum, direction, passes);
    case EngineKind::Portable: return RunPortableVectorPasses(engine, spectrum, direction, passes);
    case EngineKind::Extended:
    case EngineKind::Avx2:
    case EngineKind::Avx512: return false;
  }
  return false;
}
