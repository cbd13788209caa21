// The sample word codec: the bytes of one block <-> 4096 centred sample values.
// A block is a run of unsigned words of 2, 4, 8 or 16 bits packed without gaps.
// In a byte shared by several samples the earlier sample sits in the higher
// bits; a 16-bit word is stored least significant byte first.
#pragma once

#include <cstdint>
#include <span>

#include "runtime/numeric_types.h"
#include "spectral/spectrum_arrays.h"

// Reads all 4096 * wordBits / 8 bytes of blockBuffer. real[j - 1] becomes the
// word of sample j minus the centre 2^(wordBits - 1), so the values lie in
// -centre..centre - 1; every imag element becomes 0. Cannot fail on any byte
// pattern; a word length other than 2, 4, 8, 16 or a buffer of another size
// is "Illegal function call".
void DecodeBlock(Int16 wordBits, std::span<const std::uint8_t> blockBuffer, SpectrumBuffers& spectrum);

// Overwrites all 4096 * wordBits / 8 bytes of blockBuffer from the real parts
// (imag is not read): each value plus the centre is rounded to the nearest
// integer, ties to even, and its low wordBits bits are stored, so values
// beyond the word's range wrap around instead of clipping. A real part whose
// sum lies outside the 32-bit range or is NaN is "Overflow"; the buffer is then
// left partly written. Bad word length or buffer size as for DecodeBlock.
void EncodeBlock(Int16 wordBits, const SpectrumBuffers& spectrum, std::span<std::uint8_t> blockBuffer);
