// What the codec benchmarks (sample_codec_bench.cpp, and vector_codec_bench.cpp
// on x86-64) time each codec on: one block's bytes, one block's values as the
// inverse transform leaves them, and the timed loops of a decoder and an
// encoder for the word length of the benchmark's argument.
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "codec/sample_word_codec.h"
#include "spectral/spectrum_arrays.h"

namespace codec_bench {

inline std::vector<std::uint8_t> ScatteredBytes(Int16 wordBits) {
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(kTransformPoints) * wordBits / 8);
  std::uint32_t state = 4242u;
  for (std::uint8_t& byte : bytes) {
    state = state * 1664525u + 1013904223u;
    byte = static_cast<std::uint8_t>(state >> 24);
  }
  return bytes;
}

// A block's real part as the inverse transform leaves it: the decoded
// samples moved off the whole numbers by a fraction that differs from word
// to word (ties included), so that each word is rounded.
inline SpectrumBuffers InverseLikeValues(Int16 wordBits) {
  SpectrumBuffers spectrum;
  DecodeBlock(wordBits, ScatteredBytes(wordBits), spectrum);
  for (std::size_t j = 0; j < spectrum.real.size(); ++j) {
    spectrum.real[j] = Single(spectrum.real[j] + 0.37f * Single(j % 3) - 0.5f);
  }
  return spectrum;
}

using DecodeCall = void (*)(Int16, std::span<const std::uint8_t>, SpectrumBuffers&);
using EncodeCall = void (*)(Int16, const SpectrumBuffers&, std::span<std::uint8_t>);

inline void Decode(benchmark::State& state, DecodeCall decode) {
  const auto wordBits = static_cast<Int16>(state.range(0));
  const std::vector<std::uint8_t> input = ScatteredBytes(wordBits);
  SpectrumBuffers spectrum;
  for (auto _ : state) {
    decode(wordBits, input, spectrum);
    benchmark::DoNotOptimize(spectrum.real.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(input.size()));
}

inline void Encode(benchmark::State& state, EncodeCall encode) {
  const auto wordBits = static_cast<Int16>(state.range(0));
  std::vector<std::uint8_t> output = ScatteredBytes(wordBits);
  const SpectrumBuffers spectrum = InverseLikeValues(wordBits);
  for (auto _ : state) {
    encode(wordBits, spectrum, output);
    benchmark::DoNotOptimize(output.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(output.size()));
}

}  // namespace codec_bench
