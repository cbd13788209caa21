// The four working arrays of the spectral engine: the complex block being
// transformed (real, imag) and the cosine and sine tables. Each holds 4096
// single-precision values; element i of the design (1-based) is [i - 1].
#pragma once

#include <array>
#include <cstddef>

#include "runtime/numeric_types.h"

constexpr Int16 kTransformPoints = 4096;  // N = 4^M
constexpr Int16 kTransformStages = 6;     // M

using SpectrumArray = std::array<Single, kTransformPoints>;

// 1-based access, as the derivations index the arrays.
inline Single& Element(SpectrumArray& array, int index) { return array[index - 1]; }
inline Single Element(const SpectrumArray& array, int index) { return array[index - 1]; }

// ---- where the block's arrays lie in the cache ------------------------------
//
// The first-level data cache picks a line's set from address bits 6 to 11,
// the address within a 4 KiB page (its phase): lines 4 KiB apart meet in one
// set, and a set holds 8 lines (on the x86-64 processors the vector engine
// was tuned on; arm64 cores differ, but any cache indexed this way gains from
// the same spread). Each array holds 16 KiB, four pages, so its elements i,
// i + 1024, i + 2048 and i + 3072 share a set. A butterfly of the first
// stage reads exactly those four of both input arrays and writes those four
// of both scratch arrays; the last pass reads 64-element blocks 4 KiB apart
// and its last stage writes half-lines 4 KiB apart. Were every array at the
// same phase, as an allocator tends to place arrays of this size, one
// butterfly would touch 16 lines of one 8-way set, and every one of its
// loads would push out a line that it or the next butterfly needs again.
//
// So the arrays' phases are not left to the allocator: each pair of arrays
// is aligned to a page and places its arrays at phases of its own, the
// imaginary array kImagPhaseBytes after the real one, and the vector
// engine's scratch arrays kScratchPhaseBytes after the block's (see
// VectorEngine). Then the lines a first-stage butterfly touches fall in four
// sets, four to a set, and a last-pass block's four lines of the real array
// and its four of the imaginary one in eight different sets (a pad of at
// least a block, 256 bytes, and at most 768 modulo 1 KiB, where the blocks
// of a step's other lanes lie). Of a sweep of both pads on AVX-512 and AVX2
// (doc/benchmarks.md), 256 and 512 ran the whole file fastest; the block
// alone moves by no more than the noise between them.
// tests/spectral/spectrum_arrays_test checks the phases and the sets.
constexpr std::size_t kCachePageBytes = 4096;
constexpr std::size_t kImagPhaseBytes = 256;
constexpr std::size_t kScratchPhaseBytes = 512;

// The bytes of a pad, none for a pad of zero.
template <std::size_t kBytes>
struct PadBytes {
  std::byte bytes[kBytes];
};
template <>
struct PadBytes<0> {};

// The two arrays of a complex block, the real one kLeadBytes into a page and
// the imaginary one kImagPhaseBytes after it in the cache's phase (and past
// its end in memory). kLeadBytes a multiple of 64, below a page: the vector
// engine's eight-lane loads of the arrays then never straddle two lines.
template <std::size_t kLeadBytes>
struct alignas(kCachePageBytes) PhasedSpectrumBuffers {
  static_assert(kLeadBytes % 64 == 0 && kLeadBytes < kCachePageBytes);
  [[no_unique_address]] PadBytes<kLeadBytes> lead;
  SpectrumArray real{};
  [[no_unique_address]] PadBytes<kImagPhaseBytes> gap;
  SpectrumArray imag{};
};

// The block of the program and of every transform's caller, its real array
// at the start of a page.
using SpectrumBuffers = PhasedSpectrumBuffers<0>;

struct TwiddleTables {
  SpectrumArray cosine{};
  SpectrumArray sine{};
};
