// The vector engine's passes, one instance per lane layer (vector_passes.inc,
// included by each vector_passes_*.cpp that the architecture compiles), for
// vector_transform.cpp to hand each transform to the lanes chosen.
#pragma once

#include "spectral/spectrum_arrays.h"
#include "spectral/vector_transform.h"

// The passes' shape, which the twiddle layout follows.
constexpr int kWidePasses = 3;
constexpr int kWidePassPositions[kWidePasses] = {1024, 256, 64};  // Q of stages 1 to 3
constexpr int kStage4Positions = 16;  // Q of stage 4, done in the last pass
constexpr int kPassesPerTransform = kWidePasses + 1;

// The transforms the passes compute: the forward and inverse transforms of
// radix4_transform.h, the forward one of a real block (the imaginary array is
// taken as +0 and not read) and the inverse one to a real block (the
// imaginary array is not written; what it would get is not computed), also
// of the arrays as ShiftSpectrum would leave them, read through the engine's
// shifted windows without moving them (the imaginary array keeps what it
// held). ForwardOfWholeReal: ForwardOfReal of a block whose real parts the
// caller vouches are whole numbers of magnitude at most
// engine.wholeRealMagnitude (the decoder's samples).
enum class VectorDirection { Forward, ForwardOfReal, ForwardOfWholeReal, Inverse, InverseToReal, ShiftedInverseToReal };

// One transform by the passes, into the arrays. False
// when the extended engine must do the transform instead (a pass raised the
// underflow flag, or the floating-point modes are not the program's own); the
// arrays are then untouched. Each only after the processor was found to have
// its instructions (ProcessorRunsEngine), and each defined only where its
// architecture's source list has it: AVX2 and AVX-512 on x86-64, NEON on
// arm64, the portable lanes everywhere. passes (1 to kPassesPerTransform,
// the whole transform) cuts it off after that many, for the benchmarks, which
// time each pass in its place as the difference of two prefixes: with fewer,
// the last pass run leaves its result in engine.scratch and the arrays are
// untouched. The program never stops a transform part way.
bool RunAvx2VectorPasses(VectorEngine& engine, SpectrumBuffers& spectrum, VectorDirection direction,
                         int passes = kPassesPerTransform);
bool RunAvx512VectorPasses(VectorEngine& engine, SpectrumBuffers& spectrum, VectorDirection direction,
                           int passes = kPassesPerTransform);
bool RunNeonVectorPasses(VectorEngine& engine, SpectrumBuffers& spectrum, VectorDirection direction,
                         int passes = kPassesPerTransform);
bool RunPortableVectorPasses(VectorEngine& engine, SpectrumBuffers& spectrum, VectorDirection direction,
                             int passes = kPassesPerTransform);

// The passes of engine.kind, as the architecture's vector_units_*.cpp
// dispatches them; false (the extended engine then does the transform) for
// kinds this build does not have, so that a benchmark names every lane layer
// on every architecture.
bool RunLanePasses(VectorEngine& engine, SpectrumBuffers& spectrum, VectorDirection direction,
                   int passes = kPassesPerTransform);
