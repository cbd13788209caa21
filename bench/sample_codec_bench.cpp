// Cost per block of the sample word codec, for each word length: decoding
// the bytes of one block, and encoding values as they come out of the
// inverse transform (not whole numbers, so every word is really rounded).
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "codec/sample_word_codec.h"
#include "spectral/spectrum_arrays.h"

namespace {

std::vector<std::uint8_t> ScatteredBytes(Int16 wordBits) {
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(kTransformPoints) * wordBits / 8);
  std::uint32_t state = 4242u;
  for (std::uint8_t& byte : bytes) {
    state = state * 1664525u + 1013904223u;
    byte = static_cast<std::uint8_t>(state >> 24);
  }
  return bytes;
}

void DecodeOneBlock(benchmark::State& state) {
  const auto wordBits = static_cast<Int16>(state.range(0));
  const std::vector<std::uint8_t> input = ScatteredBytes(wordBits);
  SpectrumBuffers spectrum;
  for (auto _ : state) {
    DecodeBlock(wordBits, input, spectrum);
    benchmark::DoNotOptimize(spectrum.real.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(input.size()));
}
BENCHMARK(DecodeOneBlock)->Arg(2)->Arg(4)->Arg(8)->Arg(16);

void EncodeOneBlock(benchmark::State& state) {
  const auto wordBits = static_cast<Int16>(state.range(0));
  std::vector<std::uint8_t> output = ScatteredBytes(wordBits);
  SpectrumBuffers spectrum;
  DecodeBlock(wordBits, output, spectrum);
  for (std::size_t j = 0; j < spectrum.real.size(); ++j) {
    spectrum.real[j] = Single(spectrum.real[j] + 0.37f * Single(j % 3) - 0.5f);
  }
  for (auto _ : state) {
    EncodeBlock(wordBits, spectrum, output);
    benchmark::DoNotOptimize(output.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(output.size()));
}
BENCHMARK(EncodeOneBlock)->Arg(2)->Arg(4)->Arg(8)->Arg(16);

}  // namespace
