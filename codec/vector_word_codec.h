// The sample word codec with AVX2, for the vector engine: the same values as
// DecodeBlock and the same bytes as EncodeBlock for every input (the argument
// is in the .cpp).
#pragma once

#include <cstdint>
#include <span>

#include "runtime/numeric_types.h"
#include "spectral/spectrum_arrays.h"

// The contract of DecodeBlock. Only to be called when
// ProcessorHasAvx2() is true.
void VectorDecodeBlock(Int16 wordBits, std::span<const std::uint8_t> blockBuffer, SpectrumBuffers& spectrum);

// The same without clearing the imaginary array (which may keep anything):
// for the block loop, whose forward transform of a real block ignores it.
void VectorDecodeRealPart(Int16 wordBits, std::span<const std::uint8_t> blockBuffer, SpectrumBuffers& spectrum);

// The contract of EncodeBlock, including "Overflow" for a real part whose sum
// with the centre lies outside the 32-bit range or is NaN (a block with a
// value outside the range this encoder is argued for is encoded again, whole,
// by EncodeBlock, which gives its bytes and its report; after a report the
// buffer holds anything). Only to be called when ProcessorHasAvx2() is true.
void VectorEncodeBlock(Int16 wordBits, const SpectrumBuffers& spectrum, std::span<std::uint8_t> blockBuffer);
