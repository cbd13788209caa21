// The sample word codec in vector lanes, for the vector engine: with AVX2 on
// x86-64 (vector_word_codec.cpp), with NEON on arm64
// (vector_word_codec_neon.cpp). The same values as DecodeBlock and the same
// bytes as EncodeBlock for every input (the argument is in each .cpp).
#pragma once

#include <cstdint>
#include <span>

#include "runtime/numeric_types.h"
#include "spectral/spectrum_arrays.h"

// The contract of DecodeBlock. On x86-64 only to be called when
// ProcessorHasAvx2() is true (every arm64 processor has NEON).
void VectorDecodeBlock(Int16 wordBits, std::span<const std::uint8_t> blockBuffer, SpectrumBuffers& spectrum);

// The same without clearing the imaginary array (which may keep anything):
// for the block loop, whose forward transform of a real block ignores it.
void VectorDecodeRealPart(Int16 wordBits, std::span<const std::uint8_t> blockBuffer, SpectrumBuffers& spectrum);

// The contract of EncodeBlock, including "Overflow" for a real part whose sum
// with the centre lies outside the 32-bit range or is NaN (a block with a
// value outside the range this encoder is argued for is encoded again, whole,
// by EncodeBlock, which gives its bytes and its report; after a report the
// buffer holds anything). On x86-64 only when ProcessorHasAvx2() is true.
void VectorEncodeBlock(Int16 wordBits, const SpectrumBuffers& spectrum, std::span<std::uint8_t> blockBuffer);
