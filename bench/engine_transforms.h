// The whole transforms of an engine of any kind, which only the benchmarks
// need: the block loop runs the transforms of a real block
// (EngineForwardTransformOfReal, EngineShiftAndInverseTransformToReal), and
// the benchmarks weigh those against the full ones and the inverse alone.
#pragma once

#include "spectral/block_engine.h"
#include "spectral/radix4_transform.h"
#include "spectral/vector_transform.h"

// ForwardTransform and InverseTransform of the whole block with N = 4096,
// M = 6, by the engine.
inline void EngineForwardTransform(BlockEngine& engine, SpectrumBuffers& spectrum, const TwiddleTables& tables) {
  if (engine.vector != nullptr) {
    VectorForwardTransform(*engine.vector, spectrum, tables);
  } else {
    ForwardTransform(spectrum.real, spectrum.imag, kTransformPoints, kTransformStages, tables.cosine, tables.sine);
  }
}

inline void EngineInverseTransform(BlockEngine& engine, SpectrumBuffers& spectrum, const TwiddleTables& tables) {
  if (engine.vector != nullptr) {
    VectorInverseTransform(*engine.vector, spectrum, tables);
  } else {
    InverseTransform(spectrum.real, spectrum.imag, kTransformPoints, kTransformStages, tables.cosine, tables.sine);
  }
}

// The inverse transform of which only the real part is kept (the imaginary
// array holds anything after it), without the shift.
inline void EngineInverseTransformToReal(BlockEngine& engine, SpectrumBuffers& spectrum,
                                         const TwiddleTables& tables) {
  if (engine.vector != nullptr) {
    VectorInverseTransformToReal(*engine.vector, spectrum, tables);
  } else {
    InverseTransform(spectrum.real, spectrum.imag, kTransformPoints, kTransformStages, tables.cosine, tables.sine);
  }
}
