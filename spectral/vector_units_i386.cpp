// The vector units of i386: the portable lanes, compiled for SSE2
// (vector_passes_portable.cpp), where the processor has SSE2, which every
// x86-64 processor and every Pentium 4 or later has; on an older i686 the
// x87 engine alone, which gives the same bits. NO87 keeps the x87 engine, as
// on x86-64: it is the reference, and it runs on every i686.
#include "spectral/vector_passes.h"
#include "spectral/vector_transform.h"

namespace {

bool ProcessorHasSse2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("sse2");
}

}  // namespace

std::vector<EngineKind> VectorEngineKindsOfThisBuild() { return {EngineKind::Portable}; }

bool ProcessorRunsEngine(EngineKind kind) {
  return kind == EngineKind::Extended || (kind == EngineKind::Portable && ProcessorHasSse2());
}

EngineKind FastestEngineKind() { return ProcessorHasSse2() ? EngineKind::Portable : EngineKind::Extended; }

EngineKind EngineKindWithoutVectorUnit() { return EngineKind::Extended; }

bool RunLanePasses(VectorEngine& engine, SpectrumBuffers& spectrum, VectorDirection direction, int passes) {
  if (engine.kind == EngineKind::Portable) return RunPortableVectorPasses(engine, spectrum, direction, passes);
  return false;
}
