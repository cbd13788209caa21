// Cost per block of the plain sample word codec, for each word length:
// decoding the bytes of one block, and encoding values as they come out of
// the inverse transform (not whole numbers, so every word is really rounded).
// It is the codec the extended engine runs, on arm64 the portable engine's
// and on the portable path every engine's (codec/engine_word_codec.h);
// x86-64's AVX2 codec, which its vector engines run, has its figures in
// vector_codec_bench.cpp (arm64's NEON codec, the NEON engine's, has no
// benchmark build of its own: see doc/benchmarks.md).
#include <benchmark/benchmark.h>

#include "bench/codec_bench_blocks.h"
#include "codec/sample_word_codec.h"

namespace {

void DecodeOneBlock(benchmark::State& state) { codec_bench::Decode(state, DecodeBlock); }
BENCHMARK(DecodeOneBlock)->Arg(2)->Arg(4)->Arg(8)->Arg(16);

void EncodeOneBlock(benchmark::State& state) { codec_bench::Encode(state, EncodeBlock); }
BENCHMARK(EncodeOneBlock)->Arg(2)->Arg(4)->Arg(8)->Arg(16);

}  // namespace
