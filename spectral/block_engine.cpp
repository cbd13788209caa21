// Choosing the engine once, and handing each transform to the chosen one.
#include "spectral/block_engine.h"

#include <new>

#include "spectral/radix4_transform.h"

namespace {

// The one switch the tests need to see the choice on a processor without
// AVX2; the program never sets it.
bool pretendNoAvx2 = false;

}  // namespace

void PretendProcessorLacksAvx2(bool pretend) { pretendNoAvx2 = pretend; }

EngineKind ChooseEngineKind(bool no87Present) {
  if (no87Present || pretendNoAvx2 || !ProcessorHasVectorUnit()) return EngineKind::Extended;
  return EngineKind::Vector;
}

bool CreateBlockEngine(BlockEngine& engine) {
  engine.vector.reset();
  if (engine.kind == EngineKind::Extended) return true;
  engine.vector.reset(new (std::nothrow) VectorEngine{});
  return engine.vector != nullptr;
}

void PrepareBlockEngine(BlockEngine& engine, const TwiddleTables& tables) {
  if (engine.kind == EngineKind::Vector) PrepareVectorEngine(*engine.vector, tables);
}

void EngineForwardTransform(BlockEngine& engine, SpectrumBuffers& spectrum, const TwiddleTables& tables) {
  if (engine.kind == EngineKind::Vector) {
    VectorForwardTransform(*engine.vector, spectrum, tables);
  } else {
    ForwardTransform(spectrum.real, spectrum.imag, kTransformPoints, kTransformStages, tables.cosine, tables.sine);
  }
}

void EngineInverseTransform(BlockEngine& engine, SpectrumBuffers& spectrum, const TwiddleTables& tables) {
  if (engine.kind == EngineKind::Vector) {
    VectorInverseTransform(*engine.vector, spectrum, tables);
  } else {
    InverseTransform(spectrum.real, spectrum.imag, kTransformPoints, kTransformStages, tables.cosine, tables.sine);
  }
}
