// The engine that computes a block's transforms: the extended-precision
// engine (radix4_transform.h), the reference, or the vector engine
// (vector_transform.h) with one of its lane layers, which gives the same bits
// faster. The program chooses the kind once at start-up (ChooseEngine);
// tests and benchmarks make the kind they want (CreateBlockEngine).
#pragma once

#include <memory>
#include <string>

#include "spectral/engine_kind.h"
#include "spectral/spectrum_arrays.h"
#include "spectral/vector_transform.h"

// True for the kinds that run the vector engine.
bool IsVectorEngine(EngineKind kind);

// The kind's name as BINSLIDE_ENGINE spells it: extended, avx2, avx512,
// neon, portable.
const char* EngineName(EngineKind kind);

// Empty when this processor runs the engine of the given kind; otherwise why
// not, in a few words ("this processor lacks AVX2 and FMA", "this build has
// no NEON engine (arm64 only)").
std::string WhyEngineCannotRun(EngineKind kind);

// The program's choice from the environment, or why the environment is
// refused (the refusal is one line, without its line end; the kind is then
// of no use). requested is BINSLIDE_ENGINE's value (nullptr when unset; an
// empty value counts as unset): one of the engine names, for benchmarks and
// bug reports, which the processor must run. Without it, the fastest the
// processor runs (FastestEngineKind), or with NO87 present (whatever its
// value), which asks for the arithmetic without the vector unit (the same
// results, only slower), EngineKindWithoutVectorUnit. NO87 keeps that meaning
// beside a request: extended and portable may be asked for with it, a vector
// unit may not.
struct EngineChoice {
  EngineKind kind = EngineKind::Extended;
  std::string refusal;
};
EngineChoice ChooseEngine(bool no87Present, const char* requested);

// The engine of one kind: the vector engine's state for the vector kinds,
// nothing for the extended engine, which keeps nothing for the run.
struct BlockEngine {
  std::unique_ptr<VectorEngine> vector;
};

// The kind the engine was made for.
EngineKind KindOf(const BlockEngine& engine);

// Makes the engine of the given kind, which the processor must run, with what
// it keeps for the run. Returns false when the memory cannot be had (the
// caller reports "Out of memory").
bool CreateBlockEngine(BlockEngine& engine, EngineKind kind);

// After the tables are filled, once: lays them out for the engine.
void PrepareBlockEngine(BlockEngine& engine, const TwiddleTables& tables);

// What the block loop runs, N = 4096, M = 6: the forward transform of a real
// block (the imaginary array's content is ignored), and the shift with the
// inverse transform of which only the real part is kept (the imaginary array
// holds anything after it): ShiftSpectrum(spectrum, shift), then the inverse.
// A vector engine reads the shifted values where they lie instead of moving
// them (VectorShiftAndInverseTransformToReal); the real part is the same.
// The extended engine computes the whole transforms, clearing the imaginary
// array first.
void EngineForwardTransformOfReal(BlockEngine& engine, SpectrumBuffers& spectrum, const TwiddleTables& tables);
// The same for a block whose real parts are whole numbers of magnitude at
// most largestMagnitude, as the caller vouches (the decoder's samples are;
// see VectorForwardTransformOfWholeReal): the same bits, less work.
void EngineForwardTransformOfWholeReal(BlockEngine& engine, SpectrumBuffers& spectrum, Single largestMagnitude,
                                       const TwiddleTables& tables);
void EngineShiftAndInverseTransformToReal(BlockEngine& engine, SpectrumBuffers& spectrum, Int16 shift,
                                          const TwiddleTables& tables);
