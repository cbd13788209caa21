// Cost per call of the spectral engine: the table fill, the shift, and for
// each engine the forward transform, the inverse transform and the whole
// per-block chain from input bytes to output bytes (decode, forward, shift,
// inverse, encode) for each word length.
// The transforms rewrite their input, so each timed pass starts from a fresh
// copy of one block; BlockCopy times that copy alone for comparison.
// Every engine path on every build: Extended, and the vector engine with
// each lane layer, Avx2, Avx512, Neon and Portable; a path the build or the
// processor lacks reports an error instead of a figure (the vector engine
// reaches its lanes through the architecture's dispatch, so naming a lane
// layer of another architecture costs nothing at the link).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "bench/engine_transforms.h"
#include "codec/engine_word_codec.h"
#include "codec/word_lengths.h"
#include "spectral/block_engine.h"
#include "spectral/spectrum_arrays.h"
#include "spectral/spectrum_shift.h"
#include "spectral/twiddle_tables.h"
#include "spectral/vector_passes.h"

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

// The engine of the given kind, ready for the tables; false (and the
// benchmark marked as failed) when this processor cannot run it.
bool ReadyEngine(benchmark::State& state, EngineKind kind, const TwiddleTables& tables, BlockEngine& engine) {
  const std::string why = WhyEngineCannotRun(kind);
  if (!why.empty()) {
    state.SkipWithError(why.c_str());
    return false;
  }
  if (!CreateBlockEngine(engine, kind)) {
    state.SkipWithError("out of memory");
    return false;
  }
  PrepareBlockEngine(engine, tables);
  return true;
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

void Forward(benchmark::State& state, EngineKind kind) {
  const TwiddleTables tables = FilledTables();
  BlockEngine engine;
  if (!ReadyEngine(state, kind, tables, engine)) return;
  const SpectrumBuffers source = SampleBlock();
  SpectrumBuffers block;
  for (auto _ : state) {
    block = source;
    EngineForwardTransform(engine, block, tables);
    benchmark::DoNotOptimize(block);
  }
}
BENCHMARK_CAPTURE(Forward, Extended, EngineKind::Extended)->Name("Forward_Extended")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Forward, Avx2, EngineKind::Avx2)->Name("Forward_Avx2")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Forward, Avx512, EngineKind::Avx512)->Name("Forward_Avx512")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Forward, Neon, EngineKind::Neon)->Name("Forward_Neon")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Forward, Portable, EngineKind::Portable)->Name("Forward_Portable")->Unit(benchmark::kMicrosecond);

void Shift(benchmark::State& state) {
  BlockEngine engine;
  const TwiddleTables tables = FilledTables();
  if (!ReadyEngine(state, EngineKind::Extended, tables, engine)) return;
  SpectrumBuffers block = SampleBlock();
  EngineForwardTransform(engine, block, tables);
  const Int16 shift = static_cast<Int16>(state.range(0));
  // Only moves values, so repeating it on the same arrays is representative.
  for (auto _ : state) {
    ShiftSpectrum(block, shift);
    benchmark::DoNotOptimize(block);
  }
}
BENCHMARK(Shift)->Arg(37)->Arg(0)->Arg(-37)->Arg(2047)->Unit(benchmark::kMicrosecond);

void Inverse(benchmark::State& state, EngineKind kind) {
  const TwiddleTables tables = FilledTables();
  BlockEngine engine;
  if (!ReadyEngine(state, kind, tables, engine)) return;
  SpectrumBuffers source = SampleBlock();
  EngineForwardTransform(engine, source, tables);
  ShiftSpectrum(source, 37);
  SpectrumBuffers block;
  for (auto _ : state) {
    block = source;
    EngineInverseTransform(engine, block, tables);
    benchmark::DoNotOptimize(block);
  }
}
BENCHMARK_CAPTURE(Inverse, Extended, EngineKind::Extended)->Name("Inverse_Extended")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Inverse, Avx2, EngineKind::Avx2)->Name("Inverse_Avx2")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Inverse, Avx512, EngineKind::Avx512)->Name("Inverse_Avx512")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Inverse, Neon, EngineKind::Neon)->Name("Inverse_Neon")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Inverse, Portable, EngineKind::Portable)->Name("Inverse_Portable")->Unit(benchmark::kMicrosecond);

// The transforms as the block loop runs them (see ChainOfOneBlock): the
// forward transform of a real block and the inverse one to a real block.
// Each timed pass starts from a fresh copy of what the transform reads: the
// real part alone for the first (RealPartCopy times that copy), both parts
// for the second (BlockCopy). tools/bench-ratios takes the copy off when it
// shows where a whole block's time goes.
void RealPartCopy(benchmark::State& state) {
  const SpectrumBuffers source = SampleBlock();
  SpectrumBuffers block;
  for (auto _ : state) {
    block.real = source.real;
    benchmark::DoNotOptimize(block);
  }
}
BENCHMARK(RealPartCopy);

// The forward transform of a real block as the block loop runs it: of 16-bit
// samples, which it vouches for (SampleBlock's values are such samples).
void ForwardOfReal(benchmark::State& state, EngineKind kind) {
  const TwiddleTables tables = FilledTables();
  BlockEngine engine;
  if (!ReadyEngine(state, kind, tables, engine)) return;
  const SpectrumBuffers source = SampleBlock();
  SpectrumBuffers block;
  for (auto _ : state) {
    block.real = source.real;
    EngineForwardTransformOfWholeReal(engine, block, LargestDecodedMagnitude(16), tables);
    benchmark::DoNotOptimize(block);
  }
}
BENCHMARK_CAPTURE(ForwardOfReal, Extended, EngineKind::Extended)
    ->Name("ForwardOfReal_Extended")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(ForwardOfReal, Avx2, EngineKind::Avx2)->Name("ForwardOfReal_Avx2")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(ForwardOfReal, Avx512, EngineKind::Avx512)
    ->Name("ForwardOfReal_Avx512")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(ForwardOfReal, Neon, EngineKind::Neon)->Name("ForwardOfReal_Neon")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(ForwardOfReal, Portable, EngineKind::Portable)
    ->Name("ForwardOfReal_Portable")
    ->Unit(benchmark::kMicrosecond);

void InverseToReal(benchmark::State& state, EngineKind kind) {
  const TwiddleTables tables = FilledTables();
  BlockEngine engine;
  if (!ReadyEngine(state, kind, tables, engine)) return;
  SpectrumBuffers source = SampleBlock();
  EngineForwardTransformOfReal(engine, source, tables);
  ShiftSpectrum(source, 37);
  SpectrumBuffers block;
  for (auto _ : state) {
    block = source;
    EngineInverseTransformToReal(engine, block, tables);
    benchmark::DoNotOptimize(block);
  }
}
BENCHMARK_CAPTURE(InverseToReal, Extended, EngineKind::Extended)
    ->Name("InverseToReal_Extended")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(InverseToReal, Avx2, EngineKind::Avx2)->Name("InverseToReal_Avx2")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(InverseToReal, Avx512, EngineKind::Avx512)
    ->Name("InverseToReal_Avx512")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(InverseToReal, Neon, EngineKind::Neon)->Name("InverseToReal_Neon")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(InverseToReal, Portable, EngineKind::Portable)
    ->Name("InverseToReal_Portable")
    ->Unit(benchmark::kMicrosecond);

// The shift and the inverse to a real block as the block loop runs them:
// one call, the shifted values read where they lie (a vector engine), against
// the shift of a copy followed by the inverse (ShiftThenInverseToReal), each
// from a fresh copy of the forward transform's output.
void ShiftAndInverseToReal(benchmark::State& state, EngineKind kind, bool inOneCall) {
  const TwiddleTables tables = FilledTables();
  BlockEngine engine;
  if (!ReadyEngine(state, kind, tables, engine)) return;
  SpectrumBuffers source = SampleBlock();
  EngineForwardTransformOfReal(engine, source, tables);
  SpectrumBuffers block;
  for (auto _ : state) {
    block = source;
    if (inOneCall) {
      EngineShiftAndInverseTransformToReal(engine, block, 37, tables);
    } else {
      ShiftSpectrum(block, 37);
      EngineInverseTransformToReal(engine, block, tables);
    }
    benchmark::DoNotOptimize(block);
  }
}
BENCHMARK_CAPTURE(ShiftAndInverseToReal, Avx2, EngineKind::Avx2, true)
    ->Name("ShiftAndInverseToReal_Avx2")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(ShiftAndInverseToReal, Avx512, EngineKind::Avx512, true)
    ->Name("ShiftAndInverseToReal_Avx512")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(ShiftAndInverseToReal, Portable, EngineKind::Portable, true)
    ->Name("ShiftAndInverseToReal_Portable")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(ShiftAndInverseToReal, Avx2, EngineKind::Avx2, false)
    ->Name("ShiftThenInverseToReal_Avx2")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(ShiftAndInverseToReal, Avx512, EngineKind::Avx512, false)
    ->Name("ShiftThenInverseToReal_Avx512")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(ShiftAndInverseToReal, Portable, EngineKind::Portable, false)
    ->Name("ShiftThenInverseToReal_Portable")
    ->Unit(benchmark::kMicrosecond);

// The vector transforms cut off after their first 1, 2, 3 or 4 passes (4 is
// the whole transform), each from a fresh copy of its input as
// ForwardOfReal and InverseToReal take it, so that the difference between
// two prefixes is the time of one pass in its place in the transform, with
// the data it meets there; tools/bench-ratios prints those differences.
// Every lane layer, through the dispatch the engine's own transforms take.
void PassPrefix(benchmark::State& state, EngineKind kind, VectorDirection direction) {
  const TwiddleTables tables = FilledTables();
  BlockEngine engine;
  if (!ReadyEngine(state, kind, tables, engine)) return;
  const bool inverse = direction == VectorDirection::InverseToReal;
  SpectrumBuffers source = SampleBlock();
  if (inverse) {
    EngineForwardTransformOfReal(engine, source, tables);
    ShiftSpectrum(source, 37);
  }
  const int passes = static_cast<int>(state.range(0));
  // The forward one of the block loop's 16-bit samples (ForwardOfWholeReal).
  engine.vector->wholeRealMagnitude = LargestDecodedMagnitude(16);
  SpectrumBuffers block;
  for (auto _ : state) {
    if (inverse) {
      block = source;
    } else {
      block.real = source.real;
    }
    if (!RunLanePasses(*engine.vector, block, direction, passes)) {
      state.SkipWithError("the passes handed this block to the extended engine");
      break;
    }
    benchmark::DoNotOptimize(block);
    benchmark::DoNotOptimize(engine.vector->scratch);
  }
}
BENCHMARK_CAPTURE(PassPrefix, Avx2_ForwardOfReal, EngineKind::Avx2, VectorDirection::ForwardOfWholeReal)
    ->Name("PassPrefix_Avx2_ForwardOfReal")
    ->DenseRange(1, 4)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(PassPrefix, Avx2_InverseToReal, EngineKind::Avx2, VectorDirection::InverseToReal)
    ->Name("PassPrefix_Avx2_InverseToReal")
    ->DenseRange(1, 4)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(PassPrefix, Avx512_ForwardOfReal, EngineKind::Avx512, VectorDirection::ForwardOfWholeReal)
    ->Name("PassPrefix_Avx512_ForwardOfReal")
    ->DenseRange(1, 4)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(PassPrefix, Avx512_InverseToReal, EngineKind::Avx512, VectorDirection::InverseToReal)
    ->Name("PassPrefix_Avx512_InverseToReal")
    ->DenseRange(1, 4)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(PassPrefix, Neon_ForwardOfReal, EngineKind::Neon, VectorDirection::ForwardOfWholeReal)
    ->Name("PassPrefix_Neon_ForwardOfReal")
    ->DenseRange(1, 4)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(PassPrefix, Neon_InverseToReal, EngineKind::Neon, VectorDirection::InverseToReal)
    ->Name("PassPrefix_Neon_InverseToReal")
    ->DenseRange(1, 4)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(PassPrefix, Portable_ForwardOfReal, EngineKind::Portable, VectorDirection::ForwardOfWholeReal)
    ->Name("PassPrefix_Portable_ForwardOfReal")
    ->DenseRange(1, 4)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(PassPrefix, Portable_InverseToReal, EngineKind::Portable, VectorDirection::InverseToReal)
    ->Name("PassPrefix_Portable_InverseToReal")
    ->DenseRange(1, 4)
    ->Unit(benchmark::kMicrosecond);

// One block as the block loop runs it: decode, forward, shift, inverse,
// encode, with the codec that goes with the engine and the transforms of a
// real block.
void ChainOfOneBlock(Int16 wordBits, const TwiddleTables& tables, BlockEngine& engine,
                     std::span<const std::uint8_t> input, SpectrumBuffers& block, std::span<std::uint8_t> output) {
  DecodeRealPartForEngine(KindOf(engine), wordBits, input, block);
  EngineForwardTransformOfWholeReal(engine, block, LargestDecodedMagnitude(wordBits), tables);
  EngineShiftAndInverseTransformToReal(engine, block, 37, tables);
  EncodeBlockForEngine(KindOf(engine), wordBits, block, output);
}

void WholeBlock(benchmark::State& state, EngineKind kind) {
  const auto wordBits = static_cast<Int16>(state.range(0));
  const TwiddleTables tables = FilledTables();
  BlockEngine engine;
  if (!ReadyEngine(state, kind, tables, engine)) return;
  std::vector<std::uint8_t> input(static_cast<std::size_t>(kTransformPoints * wordBits / 8));
  std::uint32_t seed = 777u;
  for (std::uint8_t& byte : input) {
    seed = seed * 1664525u + 1013904223u;
    byte = static_cast<std::uint8_t>(seed >> 24);
  }
  std::vector<std::uint8_t> output(input.size());
  SpectrumBuffers block;
  for (auto _ : state) {
    ChainOfOneBlock(wordBits, tables, engine, input, block, output);
    benchmark::DoNotOptimize(output.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(input.size()));
}
BENCHMARK_CAPTURE(WholeBlock, Extended, EngineKind::Extended)
    ->Name("WholeBlock_Extended")
    ->Arg(2)->Arg(4)->Arg(8)->Arg(16)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(WholeBlock, Avx2, EngineKind::Avx2)
    ->Name("WholeBlock_Avx2")
    ->Arg(2)->Arg(4)->Arg(8)->Arg(16)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(WholeBlock, Avx512, EngineKind::Avx512)
    ->Name("WholeBlock_Avx512")
    ->Arg(2)->Arg(4)->Arg(8)->Arg(16)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(WholeBlock, Neon, EngineKind::Neon)
    ->Name("WholeBlock_Neon")
    ->Arg(2)->Arg(4)->Arg(8)->Arg(16)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(WholeBlock, Portable, EngineKind::Portable)
    ->Name("WholeBlock_Portable")
    ->Arg(2)->Arg(4)->Arg(8)->Arg(16)
    ->Unit(benchmark::kMicrosecond);


// The whole block as the file run meets it: every iteration decodes a fresh
// block and encodes into a fresh place, walking through input and output
// buffers (64 MiB each) far larger than the caches, as the program walks
// through the file's pages. Against WholeBlock it shows what the memory
// traffic of a real run adds to a block.
void WholeBlockStream(benchmark::State& state, EngineKind kind) {
  const auto wordBits = static_cast<Int16>(state.range(0));
  const TwiddleTables tables = FilledTables();
  BlockEngine engine;
  if (!ReadyEngine(state, kind, tables, engine)) return;
  const auto blockBytes = static_cast<std::size_t>(kTransformPoints * wordBits / 8);
  const std::size_t blocks = (std::size_t{64} << 20) / blockBytes;
  std::vector<std::uint8_t> input(blocks * blockBytes);
  std::uint32_t seed = 777u;
  for (std::uint8_t& byte : input) {
    seed = seed * 1664525u + 1013904223u;
    byte = static_cast<std::uint8_t>(seed >> 24);
  }
  std::vector<std::uint8_t> output(input.size());
  SpectrumBuffers block;
  std::size_t next = 0;
  for (auto _ : state) {
    const std::span<const std::uint8_t> in(input.data() + next * blockBytes, blockBytes);
    const std::span<std::uint8_t> out(output.data() + next * blockBytes, blockBytes);
    next = next + 1 == blocks ? 0 : next + 1;
    ChainOfOneBlock(wordBits, tables, engine, in, block, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(blockBytes));
}
BENCHMARK_CAPTURE(WholeBlockStream, Avx2, EngineKind::Avx2)
    ->Name("WholeBlockStream_Avx2")
    ->Arg(2)->Arg(16)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(WholeBlockStream, Avx512, EngineKind::Avx512)
    ->Name("WholeBlockStream_Avx512")
    ->Arg(2)->Arg(16)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
