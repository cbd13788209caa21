// The yardsticks for the engine figures: the strongest FFTW3f peer a user of
// FFTW would write, the file loop's own (bench/fftw_file_loop.cpp): 4096-point
// complex transforms for one thread, out of place, planned from the
// FFTW_PATIENT wisdom in the build folder (bench/fftw_plans.h). The first
// run that finds no wisdom plans patiently, once, in its set-up (a few
// seconds, said on standard error), never inside a timed loop.
//
//   FftwYardstick_WholeBlock       decode, forward, shift, inverse, encode of
//                                  one 16-bit block, the file loop's block
//                                  code itself: the same work as WholeBlock,
//                                  so tools/bench-ratios divides each
//                                  WholeBlock figure by it.
//   FftwYardstick_DecodeEncode/W   the file loop's decode and encode of one
//                                  block of W-bit words alone: what the word
//                                  length changes in its block.
//   FftwYardstick_ForwardInverse   the two transforms alone, beside Forward
//                                  and Inverse. The inverse writes a third
//                                  array, so the samples are never overwritten
//                                  and every pass starts from the same block
//                                  with nothing to restore; the figure holds
//                                  the transforms and nothing else.
//   FftwYardstick_ForwardInverseMeasure
//                                  the same transforms as the yardstick used
//                                  to plan them, with FFTW_MEASURE and no
//                                  wisdom, to show what patience changes.
//
// Built without FFTW3f, the benchmarks are still listed and report why they
// have no figure.
#include <benchmark/benchmark.h>

#ifdef BINSLIDE_HAVE_FFTW3F

#include <cstddef>
#include <cstdint>

#include "bench/fftw_block.h"
#include "bench/fftw_plans.h"

namespace {

// Whole numbers in the 16-bit sample range with a zero imaginary part, as
// the decoder gives them.
void FillSampleBlock(FftwElement* data) {
  std::uint32_t seed = 12345u;
  for (int n = 0; n < kFftwPoints; ++n) {
    seed = seed * 1664525u + 1013904223u;
    data[n].re = static_cast<float>(static_cast<int>(seed >> 16) - 32768);
    data[n].im = 0.0f;
  }
}

// The peer with its patient plans; false (and the benchmark marked as
// failed) when FFTW gives none.
bool ReadyPeer(benchmark::State& state, FftwPeer& peer) {
  peer = CreateFftwPeer("binslide_bench");
  if (peer.forward == nullptr) {
    state.SkipWithError("FFTW3f gave no plan");
    return false;
  }
  return true;
}

// Random bytes, as WholeBlock's input.
void FillRandomBytes(unsigned char* bytes, std::size_t count) {
  std::uint32_t seed = 777u;
  for (std::size_t n = 0; n < count; ++n) {
    seed = seed * 1664525u + 1013904223u;
    bytes[n] = static_cast<unsigned char>(seed >> 24);
  }
}

void FftwYardstick_WholeBlock(benchmark::State& state) {
  constexpr std::size_t kBytes = FftwBlockBytes(16);
  auto* input = static_cast<unsigned char*>(fftwf_malloc(kBytes));
  auto* output = static_cast<unsigned char*>(fftwf_malloc(kBytes));
  FftwPeer peer;
  if (ReadyPeer(state, peer)) {
    FillRandomBytes(input, kBytes);
    // The decode rewrites the whole sample array, so every pass starts afresh.
    for (auto _ : state) {
      FftwProcessBlock(peer, 16, 37, input, output);
      benchmark::DoNotOptimize(output);
      benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kBytes));
  }
  DestroyFftwPeer(peer);
  fftwf_free(output);
  fftwf_free(input);
}

// The samples the decode writes are what the encode reads: whole numbers in
// the word's range, so every encoded word is the decoded one.
void FftwYardstick_DecodeEncode(benchmark::State& state) {
  const int wordBits = static_cast<int>(state.range(0));
  const std::size_t bytes = FftwBlockBytes(wordBits);
  auto* input = static_cast<unsigned char*>(fftwf_malloc(bytes));
  auto* output = static_cast<unsigned char*>(fftwf_malloc(bytes));
  auto* samples = static_cast<FftwElement*>(fftwf_malloc(sizeof(FftwElement) * kFftwPoints));
  FillRandomBytes(input, bytes);
  for (auto _ : state) {
    FftwDecodeWords(wordBits, input, samples);
    benchmark::ClobberMemory();
    FftwEncodeWords(wordBits, samples, output);
    benchmark::DoNotOptimize(output);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
  fftwf_free(samples);
  fftwf_free(output);
  fftwf_free(input);
}

void FftwYardstick_ForwardInverse(benchmark::State& state) {
  // From fftwf_malloc, as the plans' own arrays, so that the plans may run on it.
  auto* restored = static_cast<fftwf_complex*>(fftwf_malloc(sizeof(fftwf_complex) * kFftwPoints));
  FftwPeer peer;
  if (ReadyPeer(state, peer)) {
    FillSampleBlock(peer.samples);
    auto* spectrum = reinterpret_cast<fftwf_complex*>(peer.spectrum);
    for (auto _ : state) {
      fftwf_execute(peer.forward);
      fftwf_execute_dft(peer.inverse, spectrum, restored);
      benchmark::DoNotOptimize(restored);
      benchmark::ClobberMemory();
    }
  }
  DestroyFftwPeer(peer);
  fftwf_free(restored);
}

void FftwYardstick_ForwardInverseMeasure(benchmark::State& state) {
  auto* samples = static_cast<fftwf_complex*>(fftwf_malloc(sizeof(fftwf_complex) * kFftwPoints));
  auto* spectrum = static_cast<fftwf_complex*>(fftwf_malloc(sizeof(fftwf_complex) * kFftwPoints));
  auto* restored = static_cast<fftwf_complex*>(fftwf_malloc(sizeof(fftwf_complex) * kFftwPoints));
  // Planned as a fresh process without wisdom plans, not from the patient
  // wisdom the other yardsticks loaded into this one. FFTW_MEASURE
  // overwrites the arrays while planning, so they are filled afterwards.
  fftwf_forget_wisdom();
  fftwf_plan forward = fftwf_plan_dft_1d(kFftwPoints, samples, spectrum, FFTW_FORWARD, FFTW_MEASURE);
  fftwf_plan inverse = fftwf_plan_dft_1d(kFftwPoints, spectrum, restored, FFTW_BACKWARD, FFTW_MEASURE);
  fftwf_forget_wisdom();
  FillSampleBlock(reinterpret_cast<FftwElement*>(samples));
  for (auto _ : state) {
    fftwf_execute(forward);
    fftwf_execute(inverse);
    benchmark::DoNotOptimize(restored);
    benchmark::ClobberMemory();
  }
  fftwf_destroy_plan(inverse);
  fftwf_destroy_plan(forward);
  fftwf_free(restored);
  fftwf_free(spectrum);
  fftwf_free(samples);
}

}  // namespace

#else

namespace {

// Before the loop, so that the loop does not run at all.
void WithoutFftw(benchmark::State& state) {
  state.SkipWithError("FFTW3f was not found when the build was configured (libfftw3-dev)");
  for (auto _ : state) {
  }
}

void FftwYardstick_WholeBlock(benchmark::State& state) { WithoutFftw(state); }
void FftwYardstick_DecodeEncode(benchmark::State& state) { WithoutFftw(state); }
void FftwYardstick_ForwardInverse(benchmark::State& state) { WithoutFftw(state); }
void FftwYardstick_ForwardInverseMeasure(benchmark::State& state) { WithoutFftw(state); }

}  // namespace

#endif

BENCHMARK(FftwYardstick_WholeBlock)->Unit(benchmark::kMicrosecond);
BENCHMARK(FftwYardstick_DecodeEncode)->Arg(16)->Arg(8)->Arg(4)->Arg(2)->Unit(benchmark::kMicrosecond);
BENCHMARK(FftwYardstick_ForwardInverse)->Unit(benchmark::kMicrosecond);
BENCHMARK(FftwYardstick_ForwardInverseMeasure)->Unit(benchmark::kMicrosecond);
