// The vector engine: the forward and inverse transforms of radix4_transform.h,
// computed eight lanes at a time (with AVX2 and FMA or AVX-512 on x86-64, with
// NEON on arm64, or in plain C++ on any processor), giving for every input the
// same bits in both arrays as the extended-precision engine. The argument for
// each fast store, and the cases handed back to extended arithmetic, are at
// the top of vector_passes.inc, the passes written once for every lane layer.
#pragma once

#include <array>
#include <cstdint>

#include "spectral/engine_kind.h"
#include "spectral/spectrum_arrays.h"

// How often each decision the vector rounding cannot settle on its own was
// met. Tests read them to show that a crafted block took its path; the run
// itself never looks at them.
struct VectorDecisionCounts {
  // Rotated values exactly on a single-precision midpoint whose sum had no
  // rounding error: the vector rounding (ties to even) is already right.
  std::int64_t exactTies = 0;
  // Forward first passes whose t values were shown to be whole numbers small
  // enough for every rotation to be exact in double (no midpoint tested; the
  // first groups of the later passes likewise when their sums stay small).
  std::int64_t wholeNumberFirstPasses = 0;
  // Forward first passes run again with every midpoint tested, because some
  // t value turned out not to be such a whole number.
  std::int64_t repeatedFirstPasses = 0;
  // Output vectors recomputed in extended precision because a rotated value
  // sat on a midpoint with a rounding error behind it.
  std::int64_t recomputedRotations = 0;
  // Eighth-turn output vectors recomputed because a value lay within 3
  // double ulps of a midpoint.
  std::int64_t recomputedEighthTurns = 0;
  // Steps of the last pass run again because they raised the underflow flag,
  // and output vectors recomputed there because a value fell below the
  // single-precision normal range.
  std::int64_t repeatedLastPassSteps = 0;
  std::int64_t recomputedTinyValues = 0;
  // Transforms run again by the extended engine: the first passes raised the
  // underflow flag, or the floating-point modes were not the program's own.
  std::int64_t redoneTransforms = 0;
};

// Per pass, per group of eight lanes, the three rotations' cosines and sines
// as doubles (exact copies of the table entries), in the order the
// butterflies read them. The wide passes (stages 1 to 3) have 128, 32 and 8
// such groups, one per eight positions; the last pass one per position of
// stage 4 (16) and two for stage 5, the same entry in every lane.
constexpr int kVectorTwiddleGroups = 128 + 32 + 8 + 16 + 2;
constexpr int kDoublesPerTwiddleGroup = 3 * 16;  // per rotation: cos lanes 0..7, sin lanes 0..7

// Everything the vector engine keeps for the whole run: its lane layer (one
// of the vector kinds: four doubles per register with AVX2 and FMA, eight
// with AVX-512 F, VL and DQ, two with NEON, or plain arrays of eight that the
// compiler vectorises as it can with Portable; the same bits every way), its
// twiddle layout, the scratch arrays its passes write between the first and
// the last and the last pass's own, and the counts. Created once, filled once after the tables.
// Page-aligned, so that the scratch arrays lie at the phase the layout of
// spectrum_arrays.h chooses for them, whatever the allocator does.
struct alignas(kCachePageBytes) VectorEngine {
  EngineKind kind = EngineKind::Portable;
  alignas(64) std::array<double, kVectorTwiddleGroups * kDoublesPerTwiddleGroup> twiddles{};
  // Per wide pass, the largest magnitude of whole-number t values for which
  // its rotations are exact in double (derived from its smallest twiddle).
  std::array<Single, 3> wholeNumberLimits{};
  // What the caller of VectorForwardTransformOfWholeReal vouches for: the
  // largest magnitude of the block's whole-number real parts.
  Single wholeRealMagnitude = 0.0f;
  // Written by the first pass from the block's arrays, read by the last pass
  // as it writes them: kScratchPhaseBytes into a page, so that neither pass
  // meets the block's lines in the same sets (see spectrum_arrays.h).
  PhasedSpectrumBuffers<kScratchPhaseBytes> scratch;
  // The last pass's working block (eight blocks of 64 elements, transposed,
  // real then imaginary parts): here rather than in a 4 KiB stack frame, so
  // that the engine runs in as small a stack as the rest of the program.
  alignas(64) std::array<Single, 2 * 64 * 8> lastPassColumns{};
  // The inverse's view of a shifted spectrum that the shift has not moved
  // (VectorShiftAndInverseTransformToReal): for each run of eight elements
  // that its first pass reads (logical vector v: elements 4089 - 8v to
  // 4096 - 8v, 1-based, read in descending order), where the eight shifted
  // values lie in ascending order. Runs the shift moves together are read
  // in place from the spectrum's arrays; the others (the filled bins and the
  // runs across a boundary) are gathered into the patches for each block.
  // Laid out again only when the spectrum's address or the shift changes.
  struct ShiftedWindows {
    const SpectrumBuffers* spectrum = nullptr;  // what the windows point into
    Int16 shift = 0;
    std::array<const Single*, kTransformPoints / 8> real{}, imag{};
    int patchedElements = 0;
    std::array<std::int16_t, kTransformPoints> patchSources{};  // 0-based element of the arrays for each patched one
    SpectrumBuffers patches;
  } shifted;
  VectorDecisionCounts counts;
};

// x86-64 only: true when the processor (and the operating system) support
// AVX2 and FMA; AVX-512 F, VL and DQ besides, with the 512-bit state enabled.
bool ProcessorHasAvx2();
bool ProcessorHasAvx512();

// Lays the table entries out for the passes. The tables must be filled.
void PrepareVectorEngine(VectorEngine& engine, const TwiddleTables& tables);

// The same contracts as ForwardTransform and InverseTransform for N = 4096,
// M = 6 and the tables given to PrepareVectorEngine, which must also be passed
// here (the extended engine redoes a transform from them when it has to).
// Only to be called when the processor runs engine.kind (ProcessorRunsEngine).
void VectorForwardTransform(VectorEngine& engine, SpectrumBuffers& spectrum, const TwiddleTables& tables);
void VectorInverseTransform(VectorEngine& engine, SpectrumBuffers& spectrum, const TwiddleTables& tables);

// The same for the block loop, which needs less: the forward transform of a
// real block (the imaginary array's content is ignored and taken as +0), and
// the inverse transform of which only the real part is kept (the imaginary
// array is left holding anything). The real part comes out the same in every
// bit. Faults from the imaginary part not computed are not raised; for the
// spectrum of decoded samples there are none (its values stay far below
// overflow and are never infinite or NaN).
void VectorForwardTransformOfReal(VectorEngine& engine, SpectrumBuffers& spectrum, const TwiddleTables& tables);
// The same for a block whose real parts are whole numbers of magnitude at
// most largestMagnitude, as the caller vouches (the decoder's samples are):
// the first pass then needs neither to test nor to confirm that its
// rotations are exact, which it otherwise witnesses block by block. The
// result is the same in every bit; a block that breaks the promise gets a
// wrong one.
void VectorForwardTransformOfWholeReal(VectorEngine& engine, SpectrumBuffers& spectrum, Single largestMagnitude,
                                       const TwiddleTables& tables);
void VectorInverseTransformToReal(VectorEngine& engine, SpectrumBuffers& spectrum, const TwiddleTables& tables);
// ShiftSpectrum(spectrum, shift) followed by VectorInverseTransformToReal, in
// one: the inverse's first pass reads the shifted values where they are, so
// the shift moves nothing; the real part comes out the same in every bit
// (the imaginary array keeps the spectrum it held, unshifted, where the
// extended engine need not redo the transform).
void VectorShiftAndInverseTransformToReal(VectorEngine& engine, SpectrumBuffers& spectrum, Int16 shift,
                                          const TwiddleTables& tables);
