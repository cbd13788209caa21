// One block of 16-bit words as the FFTW peer processes it, the way a user of
// FFTW would write binslide's job: decode to centred samples, forward,
// binslide's shift, back, scale, round and encode. The file loop runs it
// between its pread and pwrite, and the yardstick benchmark times it alone,
// so both time the same code.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bench/fftw_plans.h"

inline constexpr std::size_t kFftwBlockBytes = 2 * kFftwPoints;

// Little-endian unsigned words (the bytes as they are on x86-64) to centred
// samples with a zero imaginary part.
void FftwDecodeWords(const std::uint16_t* __restrict words, FftwElement* __restrict data);

// binslide's shift by shift bins (-2047..2047) on a spectrum in FFTW's order.
void FftwShiftInPlace(FftwElement* data, int shift);

// The real parts scaled by 2^-12, rounded to the nearest whole number with
// ties to even (as binslide's encoder rounds) and cut to 16-bit words.
void FftwEncodeWords(const FftwElement* __restrict data, std::uint16_t* __restrict words);

// The whole block through the peer's arrays: input decoded, shifted in the
// spectrum and encoded into output, which may be input itself.
void FftwProcessBlock(const FftwPeer& peer, int shift, const std::uint16_t* input, std::uint16_t* output);
