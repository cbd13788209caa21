// Cost per call of the spectral engine: the table fill, the forward
// transform, the shift and the inverse transform, and the whole per-block
// chain from input bytes to output bytes.
// The transforms rewrite their input, so each timed pass starts from a fresh
// copy of one block; BlockCopy times that copy alone for comparison.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "codec/sample_word_codec.h"
#include "spectral/radix4_transform.h"
#include "spectral/spectrum_arrays.h"
#include "spectral/spectrum_shift.h"
#include "spectral/twiddle_tables.h"

namespace {

TwiddleTables FilledTables() {
  TwiddleTables tables;
  FillTwiddleTables(kTransformPoints, tables.cosine, tables.sine);
  return tables;
}

// Whole numbers in the 16-bit sample range, as the decoder produces them.
SpectrumBuffers SampleBlock() {
  SpectrumBuffers block;
  std::uint32_t state = 12345u;
  for (Single& value : block.real) {
    state = state * 1664525u + 1013904223u;
    value = static_cast<Single>(static_cast<int>(state >> 16) - 32768);
  }
  return block;
}

void BlockCopy(benchmark::State& state) {
  const SpectrumBuffers source = SampleBlock();
  SpectrumBuffers block;
  for (auto _ : state) {
    block = source;
    benchmark::DoNotOptimize(block);
  }
}
BENCHMARK(BlockCopy);

void TableFill(benchmark::State& state) {
  TwiddleTables tables;
  for (auto _ : state) {
    FillTwiddleTables(kTransformPoints, tables.cosine, tables.sine);
    benchmark::DoNotOptimize(tables);
  }
}
BENCHMARK(TableFill)->Unit(benchmark::kMicrosecond);

void Forward(benchmark::State& state) {
  const TwiddleTables tables = FilledTables();
  const SpectrumBuffers source = SampleBlock();
  SpectrumBuffers block;
  for (auto _ : state) {
    block = source;
    ForwardTransform(block.real, block.imag, kTransformPoints, kTransformStages, tables.cosine, tables.sine);
    benchmark::DoNotOptimize(block);
  }
}
BENCHMARK(Forward)->Unit(benchmark::kMicrosecond);

void Shift(benchmark::State& state) {
  const TwiddleTables tables = FilledTables();
  SpectrumBuffers block = SampleBlock();
  ForwardTransform(block.real, block.imag, kTransformPoints, kTransformStages, tables.cosine, tables.sine);
  const Int16 shift = static_cast<Int16>(state.range(0));
  // Only moves values, so repeating it on the same arrays is representative.
  for (auto _ : state) {
    ShiftSpectrum(block, shift);
    benchmark::DoNotOptimize(block);
  }
}
BENCHMARK(Shift)->Arg(37)->Arg(0)->Arg(-37)->Arg(2047)->Unit(benchmark::kMicrosecond);

void Inverse(benchmark::State& state) {
  const TwiddleTables tables = FilledTables();
  SpectrumBuffers source = SampleBlock();
  ForwardTransform(source.real, source.imag, kTransformPoints, kTransformStages, tables.cosine, tables.sine);
  ShiftSpectrum(source, 37);
  SpectrumBuffers block;
  for (auto _ : state) {
    block = source;
    InverseTransform(block.real, block.imag, kTransformPoints, kTransformStages, tables.cosine, tables.sine);
    benchmark::DoNotOptimize(block);
  }
}
BENCHMARK(Inverse)->Unit(benchmark::kMicrosecond);

// One block as the pipeline runs it: decode, forward, shift, inverse, encode.
void WholeBlock(benchmark::State& state) {
  const auto wordBits = static_cast<Int16>(state.range(0));
  const TwiddleTables tables = FilledTables();
  std::vector<std::uint8_t> input(static_cast<std::size_t>(kTransformPoints * wordBits / 8));
  std::uint32_t seed = 777u;
  for (std::uint8_t& byte : input) {
    seed = seed * 1664525u + 1013904223u;
    byte = static_cast<std::uint8_t>(seed >> 24);
  }
  std::vector<std::uint8_t> output(input.size());
  SpectrumBuffers block;
  for (auto _ : state) {
    DecodeBlock(wordBits, input, block);
    ForwardTransform(block.real, block.imag, kTransformPoints, kTransformStages, tables.cosine, tables.sine);
    ShiftSpectrum(block, 37);
    InverseTransform(block.real, block.imag, kTransformPoints, kTransformStages, tables.cosine, tables.sine);
    EncodeBlock(wordBits, block, output);
    benchmark::DoNotOptimize(output.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(input.size()));
}
BENCHMARK(WholeBlock)->Arg(8)->Arg(16)->Unit(benchmark::kMicrosecond);

}  // namespace
