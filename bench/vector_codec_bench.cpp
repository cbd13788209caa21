// x86-64 only (bench/CMakeLists.txt): cost per block of the AVX2 codec that
// the program runs with either vector engine there, beside the plain codec's
// DecodeOneBlock and EncodeOneBlock (sample_codec_bench.cpp), on the same
// blocks. VectorDecodeRealPart is what the block loop decodes with. On a
// processor without AVX2 the figures report an error instead.
#include <benchmark/benchmark.h>

#include "bench/codec_bench_blocks.h"
#include "codec/vector_word_codec.h"
#include "spectral/vector_transform.h"

namespace {

bool HasVectorCodec(benchmark::State& state) {
  if (ProcessorHasAvx2()) return true;
  state.SkipWithError("this processor lacks AVX2 or FMA");
  return false;
}

void VectorDecodeOneBlock(benchmark::State& state) {
  if (HasVectorCodec(state)) codec_bench::Decode(state, VectorDecodeBlock);
}
BENCHMARK(VectorDecodeOneBlock)->Arg(2)->Arg(4)->Arg(8)->Arg(16);

void VectorDecodeRealPartOneBlock(benchmark::State& state) {
  if (HasVectorCodec(state)) codec_bench::Decode(state, VectorDecodeRealPart);
}
BENCHMARK(VectorDecodeRealPartOneBlock)->Arg(2)->Arg(4)->Arg(8)->Arg(16);

void VectorEncodeOneBlock(benchmark::State& state) {
  if (HasVectorCodec(state)) codec_bench::Encode(state, VectorEncodeBlock);
}
BENCHMARK(VectorEncodeOneBlock)->Arg(2)->Arg(4)->Arg(8)->Arg(16);

}  // namespace
