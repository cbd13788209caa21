// The vector engine's passes, one instance per lane width (vector_passes.inc,
// included by vector_passes_avx2.cpp and vector_passes_avx512.cpp), for
// vector_transform.cpp to hand each transform to the width chosen.
#pragma once

#include "spectral/spectrum_arrays.h"
#include "spectral/vector_transform.h"

// The passes' shape, which the twiddle layout follows.
constexpr int kWidePasses = 3;
constexpr int kWidePassPositions[kWidePasses] = {1024, 256, 64};  // Q of stages 1 to 3
constexpr int kStage4Positions = 16;  // Q of stage 4, done in the last pass

// Both directions of the transform by the passes, into the arrays. False
// when the extended engine must do the transform instead (a pass raised the
// underflow flag, or the floating-point modes are not the program's own); the
// arrays are then untouched. Each only after the processor was found to have
// its instructions (ProcessorHasAvx2 and ProcessorHasAvx512).
bool RunAvx2VectorPasses(VectorEngine& engine, SpectrumBuffers& spectrum, bool inverse);
bool RunAvx512VectorPasses(VectorEngine& engine, SpectrumBuffers& spectrum, bool inverse);
