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

// The transforms the passes compute: the forward and inverse transforms of
// radix4_transform.h, the forward one of a real block (the imaginary array is
// taken as +0 and not read) and the inverse one to a real block (the
// imaginary array is not written; what it would get is not computed).
enum class VectorDirection { Forward, ForwardOfReal, Inverse, InverseToReal };

// One transform by the passes, into the arrays. False
// when the extended engine must do the transform instead (a pass raised the
// underflow flag, or the floating-point modes are not the program's own); the
// arrays are then untouched. Each only after the processor was found to have
// its instructions (ProcessorHasAvx2 and ProcessorHasAvx512).
bool RunAvx2VectorPasses(VectorEngine& engine, SpectrumBuffers& spectrum, VectorDirection direction);
bool RunAvx512VectorPasses(VectorEngine& engine, SpectrumBuffers& spectrum, VectorDirection direction);
