// Cost per block of the sample word codecs, for each word length: decoding
// the bytes of one block, and encoding values as they come out of the
// inverse transform (not whole numbers, so every word is really rounded).
// DecodeOneBlock and EncodeOneBlock are the extended codec, which the
// extended engine runs; the Vector ones are the AVX2 codec that the program
// runs with either vector engine (VectorDecodeRealPart is what its block loop
// decodes with). On a processor without AVX2 the vector figures report an
// error instead.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "codec/sample_word_codec.h"
#include "codec/vector_word_codec.h"
#include "spectral/spectrum_arrays.h"
#include "spectral/vector_transform.h"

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

// A block's real part as the inverse transform leaves it: the decoded
// samples moved off the whole numbers by a fraction that differs from word
// to word (ties included), so that each word is rounded.
SpectrumBuffers InverseLikeValues(Int16 wordBits) {
  SpectrumBuffers spectrum;
  DecodeBlock(wordBits, ScatteredBytes(wordBits), spectrum);
  for (std::size_t j = 0; j < spectrum.real.size(); ++j) {
    spectrum.real[j] = Single(spectrum.real[j] + 0.37f * Single(j % 3) - 0.5f);
  }
  return spectrum;
}

bool HasVectorCodec(benchmark::State& state) {
  if (ProcessorHasAvx2()) return true;
  state.SkipWithError("this processor lacks AVX2 or FMA");
  return false;
}

using DecodeCall = void (*)(Int16, std::span<const std::uint8_t>, SpectrumBuffers&);
using EncodeCall = void (*)(Int16, const SpectrumBuffers&, std::span<std::uint8_t>);

void Decode(benchmark::State& state, DecodeCall decode) {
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

void Encode(benchmark::State& state, EncodeCall encode) {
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

void DecodeOneBlock(benchmark::State& state) { Decode(state, DecodeBlock); }
BENCHMARK(DecodeOneBlock)->Arg(2)->Arg(4)->Arg(8)->Arg(16);

void EncodeOneBlock(benchmark::State& state) { Encode(state, EncodeBlock); }
BENCHMARK(EncodeOneBlock)->Arg(2)->Arg(4)->Arg(8)->Arg(16);

void VectorDecodeOneBlock(benchmark::State& state) {
  if (HasVectorCodec(state)) Decode(state, VectorDecodeBlock);
}
BENCHMARK(VectorDecodeOneBlock)->Arg(2)->Arg(4)->Arg(8)->Arg(16);

void VectorDecodeRealPartOneBlock(benchmark::State& state) {
  if (HasVectorCodec(state)) Decode(state, VectorDecodeRealPart);
}
BENCHMARK(VectorDecodeRealPartOneBlock)->Arg(2)->Arg(4)->Arg(8)->Arg(16);

void VectorEncodeOneBlock(benchmark::State& state) {
  if (HasVectorCodec(state)) Encode(state, VectorEncodeBlock);
}
BENCHMARK(VectorEncodeOneBlock)->Arg(2)->Arg(4)->Arg(8)->Arg(16);

}  // namespace
