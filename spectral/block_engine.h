// The choice between the two engines that compute a block's transforms: the
// extended-precision engine (radix4_transform.h), the reference, and the
// vector engine (vector_transform.h), which gives the same bits faster. The
// choice is made once at start-up and kept with the run's state.
#pragma once

#include <memory>

#include "spectral/spectrum_arrays.h"
#include "spectral/vector_transform.h"

enum class EngineKind { Extended, Vector };

// The vector engine when the processor has AVX2 and FMA and the environment
// does not hold NO87 (whatever its value): NO87 asks for the arithmetic
// without the vector unit, which gives the same results, only slower.
EngineKind ChooseEngineKind(bool no87Present);

// For tests only: while set, ChooseEngineKind behaves as on a processor
// without AVX2.
void PretendProcessorLacksAvx2(bool pretend);

struct BlockEngine {
  EngineKind kind = EngineKind::Extended;
  std::unique_ptr<VectorEngine> vector;  // only for EngineKind::Vector
};

// Creates what the engine of engine.kind keeps for the run. Returns false
// when the memory cannot be had (the caller reports "Out of memory").
bool CreateBlockEngine(BlockEngine& engine);

// After the tables are filled, once: lays them out for the engine.
void PrepareBlockEngine(BlockEngine& engine, const TwiddleTables& tables);

// ForwardTransform and InverseTransform of the whole block with N = 4096,
// M = 6, by the chosen engine.
void EngineForwardTransform(BlockEngine& engine, SpectrumBuffers& spectrum, const TwiddleTables& tables);
void EngineInverseTransform(BlockEngine& engine, SpectrumBuffers& spectrum, const TwiddleTables& tables);
