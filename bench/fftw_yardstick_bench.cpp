// The yardstick for the whole-block figures: FFTW3f doing a 4096-point
// complex transform forward and back per block, planned once (FFTW_MEASURE)
// for one thread. tools/bench-ratios divides each WholeBlock figure by it.
// Built without FFTW3f, the benchmark is still listed and reports why it
// has no figure.
#include <benchmark/benchmark.h>

#ifdef BINSLIDE_HAVE_FFTW3F

#include <fftw3.h>

#include <cstdint>

namespace {

constexpr int kPoints = 4096;

void FftwYardstick_ForwardInverse(benchmark::State& state) {
  auto* samples = static_cast<fftwf_complex*>(fftwf_malloc(sizeof(fftwf_complex) * kPoints));
  auto* spectrum = static_cast<fftwf_complex*>(fftwf_malloc(sizeof(fftwf_complex) * kPoints));
  auto* restored = static_cast<fftwf_complex*>(fftwf_malloc(sizeof(fftwf_complex) * kPoints));
  // Out of place, so the samples are never overwritten (a complex transform
  // out of place keeps its input) and every pass starts from the same block
  // without a copy in the timed loop. FFTW_MEASURE overwrites the arrays
  // while planning, so they are filled afterwards.
  fftwf_plan forward = fftwf_plan_dft_1d(kPoints, samples, spectrum, FFTW_FORWARD, FFTW_MEASURE);
  fftwf_plan inverse = fftwf_plan_dft_1d(kPoints, spectrum, restored, FFTW_BACKWARD, FFTW_MEASURE);
  // Whole numbers in the 16-bit sample range with a zero imaginary part, as
  // the decoder gives them.
  std::uint32_t seed = 12345u;
  for (int n = 0; n < kPoints; ++n) {
    seed = seed * 1664525u + 1013904223u;
    samples[n][0] = static_cast<float>(static_cast<int>(seed >> 16) - 32768);
    samples[n][1] = 0.0f;
  }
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

void FftwYardstick_ForwardInverse(benchmark::State& state) {
  // Before the loop, so that the loop does not run at all.
  state.SkipWithError("FFTW3f was not found when the build was configured (libfftw3-dev)");
  for (auto _ : state) {
  }
}

}  // namespace

#endif

BENCHMARK(FftwYardstick_ForwardInverse)->Unit(benchmark::kMicrosecond);
