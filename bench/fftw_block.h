// One block of words as the FFTW peer processes it, the way a user of FFTW
// would write binslide's job: decode to centred samples, forward, binslide's
// shift, back, scale, round and encode. The file loop runs it between its
// pread and pwrite, and the yardstick benchmarks time it alone, so both time
// the same code.
//
// The words are binslide's: unsigned words of 2, 4, 8 or 16 bits packed
// without gaps, the earlier sample in the higher bits of a byte it shares, a
// 16-bit word least significant byte first; a word w is the sample w - H with
// the centre H = 2^(bits - 1).
#pragma once

#include <cstddef>

#include "bench/fftw_plans.h"
#include "codec/word_lengths.h"

// The bytes of one block of 4096 words of one of the program's word lengths
// (IsWordLength).
constexpr std::size_t FftwBlockBytes(int wordBits) {
  static_assert(kFftwPoints == kTransformPoints);
  return static_cast<std::size_t>(BlockBytes(static_cast<Int16>(wordBits)));
}
inline constexpr std::size_t kFftwLargestBlockBytes = FftwBlockBytes(16);

// The block's words to centred samples with a zero imaginary part. The word
// length must be one of the four.
void FftwDecodeWords(int wordBits, const unsigned char* __restrict bytes, FftwElement* __restrict data);

// binslide's shift by shift bins (-2047..2047) on a spectrum in FFTW's order.
void FftwShiftInPlace(FftwElement* data, int shift);

// The real parts scaled by 2^-12, rounded to the nearest whole number with
// ties to even (as binslide's encoder rounds), moved up by the centre and cut
// to the word's low bits: a value beyond the word's range wraps around, as
// binslide's does, rather than being clipped.
void FftwEncodeWords(int wordBits, const FftwElement* __restrict data, unsigned char* __restrict bytes);

// The whole block through the peer's arrays: input decoded, shifted in the
// spectrum and encoded into output, which may be input itself.
void FftwProcessBlock(const FftwPeer& peer, int wordBits, int shift, const unsigned char* input,
                      unsigned char* output);
