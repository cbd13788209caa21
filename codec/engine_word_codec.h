// The codec the block loop runs for its engine: the vector codec where the
// processor has one beside that engine, the plain one (sample_word_codec.h)
// everywhere else. Both give the same values and bytes for every input.
#pragma once

#include <cstdint>
#include <span>

#include "runtime/numeric_types.h"
#include "spectral/engine_kind.h"
#include "spectral/spectrum_arrays.h"

// The real part of the block's samples, the imaginary array left as it is
// (the forward transform of a real block ignores it).
void DecodeRealPartForEngine(EngineKind kind, Int16 wordBits, std::span<const std::uint8_t> blockBuffer,
                             SpectrumBuffers& spectrum);

// The contract of EncodeBlock.
void EncodeBlockForEngine(EngineKind kind, Int16 wordBits, const SpectrumBuffers& spectrum,
                          std::span<std::uint8_t> blockBuffer);
