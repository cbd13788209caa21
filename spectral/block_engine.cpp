// Choosing the engine once, and handing each transform to the chosen one.
#include "spectral/block_engine.h"

#include <new>

#include "spectral/radix4_transform.h"

namespace {

// The one switch the tests need to run each path the processor has and to
// see the choice on a processor without one; the program never sets it.
std::optional<EngineKind> forcedKind;

}  // namespace

bool IsVectorEngine(EngineKind kind) { return kind != EngineKind::Extended; }

bool ProcessorRunsEngine(EngineKind kind) {
  switch (kind) {
    case EngineKind::Extended: return true;
    case EngineKind::Avx2: return ProcessorHasAvx2();
    case EngineKind::Avx512: return ProcessorHasAvx512();
  }
  return false;
}

void ForceEngineKind(std::optional<EngineKind> kind) { forcedKind = kind; }

EngineKind ChooseEngineKind(bool no87Present) {
  if (no87Present) return EngineKind::Extended;
  if (forcedKind.has_value()) return *forcedKind;
  if (ProcessorHasAvx512()) return EngineKind::Avx512;
  if (ProcessorHasAvx2()) return EngineKind::Avx2;
  return EngineKind::Extended;
}

bool CreateBlockEngine(BlockEngine& engine) {
  engine.vector.reset();
  if (!IsVectorEngine(engine.kind)) return true;
  engine.vector.reset(new (std::nothrow) VectorEngine{});
  if (engine.vector == nullptr) return false;
  engine.vector->lanes = engine.kind == EngineKind::Avx512 ? VectorLanes::Avx512 : VectorLanes::Avx2;
  return true;
}

void PrepareBlockEngine(BlockEngine& engine, const TwiddleTables& tables) {
  if (IsVectorEngine(engine.kind)) PrepareVectorEngine(*engine.vector, tables);
}

void EngineForwardTransform(BlockEngine& engine, SpectrumBuffers& spectrum, const TwiddleTables& tables) {
  if (IsVectorEngine(engine.kind)) {
    VectorForwardTransform(*engine.vector, spectrum, tables);
  } else {
    ForwardTransform(spectrum.real, spectrum.imag, kTransformPoints, kTransformStages, tables.cosine, tables.sine);
  }
}

void EngineInverseTransform(BlockEngine& engine, SpectrumBuffers& spectrum, const TwiddleTables& tables) {
  if (IsVectorEngine(engine.kind)) {
    VectorInverseTransform(*engine.vector, spectrum, tables);
  } else {
    InverseTransform(spectrum.real, spectrum.imag, kTransformPoints, kTransformStages, tables.cosine, tables.sine);
  }
}

void EngineForwardTransformOfReal(BlockEngine& engine, SpectrumBuffers& spectrum, const TwiddleTables& tables) {
  if (IsVectorEngine(engine.kind)) {
    VectorForwardTransformOfReal(*engine.vector, spectrum, tables);
  } else {
    spectrum.imag.fill(Single(0));
    ForwardTransform(spectrum.real, spectrum.imag, kTransformPoints, kTransformStages, tables.cosine, tables.sine);
  }
}

void EngineInverseTransformToReal(BlockEngine& engine, SpectrumBuffers& spectrum, const TwiddleTables& tables) {
  if (IsVectorEngine(engine.kind)) {
    VectorInverseTransformToReal(*engine.vector, spectrum, tables);
  } else {
    InverseTransform(spectrum.real, spectrum.imag, kTransformPoints, kTransformStages, tables.cosine, tables.sine);
  }
}
