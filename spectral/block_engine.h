// The choice between the engines that compute a block's transforms: the
// extended-precision engine (radix4_transform.h), the reference, and the
// vector engine (vector_transform.h) with one of its lane layers, which gives
// the same bits faster. The choice is made once at start-up and kept with the
// run's state.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "spectral/spectrum_arrays.h"
#include "spectral/vector_transform.h"

// Avx2, Avx512: x86-64's vector units; Neon: arm64's; Portable: the vector
// engine in plain C++, on every processor.
enum class EngineKind { Extended, Avx2, Avx512, Neon, Portable };

// True for the kinds that run the vector engine.
bool IsVectorEngine(EngineKind kind);

// The vector kinds this build has, whether or not the processor runs them:
// Avx2, Avx512 and Portable on x86-64; Neon and Portable on arm64; Portable
// elsewhere.
std::vector<EngineKind> VectorEngineKindsOfThisBuild();

// The fastest the processor has. On x86-64: AVX-512 (F, VL, DQ and the
// operating system's 512-bit state), else AVX2 and FMA, else the extended
// engine; on arm64 NEON; elsewhere the portable vector engine. When the
// environment holds NO87 (whatever its value), which asks for the arithmetic
// without the vector unit (the same results, only slower): the extended
// engine on x86-64 (the x87 unit, the reference), the portable vector engine
// elsewhere.
EngineKind ChooseEngineKind(bool no87Present);

// Whether this processor can run the engine of the given kind.
bool ProcessorRunsEngine(EngineKind kind);

// For tests only: while set, ChooseEngineKind returns this kind (unless NO87
// is present), as on a processor whose widest unit it is. Only kinds the
// processor runs may be forced. std::nullopt ends it.
void ForceEngineKind(std::optional<EngineKind> kind);

struct BlockEngine {
  EngineKind kind = EngineKind::Extended;
  std::unique_ptr<VectorEngine> vector;  // only for the vector kinds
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

// What the block loop runs: the forward transform of a real block (the
// imaginary array's content is ignored) and the inverse transform of which
// only the real part is kept (the imaginary array holds anything after it);
// see VectorForwardTransformOfReal. The extended engine computes the whole
// transforms, clearing the imaginary array first.
void EngineForwardTransformOfReal(BlockEngine& engine, SpectrumBuffers& spectrum, const TwiddleTables& tables);
void EngineInverseTransformToReal(BlockEngine& engine, SpectrumBuffers& spectrum, const TwiddleTables& tables);
// The shift and that inverse transform in one, as the block loop runs them:
// ShiftSpectrum(spectrum, shift), then EngineInverseTransformToReal. A
// vector engine reads the shifted values where they lie instead of moving
// them (VectorShiftAndInverseTransformToReal); the real part is the same.
void EngineShiftAndInverseTransformToReal(BlockEngine& engine, SpectrumBuffers& spectrum, Int16 shift,
                                          const TwiddleTables& tables);
