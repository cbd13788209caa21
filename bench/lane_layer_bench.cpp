// The lane layer, Google Highway against the engine's own (the hand-written
// intrinsics of spectral/vector_lanes_*.inc): the same kernel, a wide pass's
// rotation of 4096 lanes with its midpoint test (widen, two products and a
// fused sum per part, the midpoint mask, narrow, store), compiled both ways
// for AVX2 and for AVX-512 in one binary, so that one run on one core
// compares them. The engine takes Highway only if it is within 5 % of its
// own layer. Built only where Highway (libhwy-dev) is installed.
#if defined(BINSLIDE_HAVE_HWY)

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "bench/lane_layer_bench.cpp"
#include <hwy/foreach_target.h>  // re-includes this file once per target

#include <hwy/highway.h>

#include <cstddef>
#include <cstdint>

HWY_BEFORE_NAMESPACE();
namespace lane_bench {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// As many floats per vector as doubles: the natural layout in Highway.
void RotateKernel(const float* tr, const float* ti, const double* co, const double* si, float* x, float* y,
                  std::size_t n, std::int64_t& ties) {
  const hn::ScalableTag<double> dd;
  const hn::Rebind<float, decltype(dd)> df;
  const hn::RebindToUnsigned<decltype(dd)> du;
  const auto mask = hn::Set(du, 0x1FFFFFFFu), pattern = hn::Set(du, 0x10000000u);
  for (std::size_t k = 0; k < n; k += hn::Lanes(dd)) {
    const auto r = hn::PromoteTo(dd, hn::LoadU(df, tr + k)), i = hn::PromoteTo(dd, hn::LoadU(df, ti + k));
    const auto c = hn::Load(dd, co + k), s = hn::Load(dd, si + k);
    const auto dx = hn::MulAdd(c, r, hn::Mul(s, i));
    const auto dy = hn::NegMulAdd(s, r, hn::Mul(c, i));
    const auto onMidpoint = hn::Or(hn::Eq(hn::And(hn::BitCast(du, dx), mask), pattern),
                                   hn::Eq(hn::And(hn::BitCast(du, dy), mask), pattern));
    ties += !hn::AllFalse(du, onMidpoint);
    hn::StoreU(hn::DemoteTo(df, dx), df, x + k);
    hn::StoreU(hn::DemoteTo(df, dy), df, y + k);
  }
}

}  // namespace HWY_NAMESPACE
}  // namespace lane_bench
HWY_AFTER_NAMESPACE();

#if HWY_ONCE

#include <benchmark/benchmark.h>
#include <immintrin.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "spectral/block_engine.h"
#include "spectral/vector_transform.h"

namespace {

constexpr int kBelowSingleMask = 0x1FFFFFFF;
constexpr int kMidpointPattern = 0x10000000;
constexpr int kNearMidpointUlps = 3;
constexpr int kMidpointKeyShift = 3;
constexpr std::int32_t kMidpointKey = static_cast<std::int32_t>(std::uint32_t{kMidpointPattern} << kMidpointKeyShift);

}  // namespace

// The lane layers hold more than the kernel uses.
#pragma GCC diagnostic ignored "-Wunused-function"

#pragma GCC push_options
#pragma GCC target("avx2,fma")
namespace own_avx2 {
namespace {
#include "spectral/vector_lanes_avx2.inc"
#include "bench/rotation_kernel.inc"
}  // namespace
void Rotate(const float* tr, const float* ti, const double* co, const double* si, float* x, float* y, std::size_t n,
            std::int64_t& ties) {
  RotateKernel(tr, ti, co, si, x, y, n, ties);
}
}  // namespace own_avx2
#pragma GCC pop_options

#pragma GCC push_options
#pragma GCC target("avx512f,avx512vl,avx512dq,avx2,fma")
namespace own_avx512 {
namespace {
#include "spectral/vector_lanes_avx512.inc"
#include "bench/rotation_kernel.inc"
}  // namespace
void Rotate(const float* tr, const float* ti, const double* co, const double* si, float* x, float* y, std::size_t n,
            std::int64_t& ties) {
  RotateKernel(tr, ti, co, si, x, y, n, ties);
}
}  // namespace own_avx512
#pragma GCC pop_options

namespace {

using Kernel = void (*)(const float*, const float*, const double*, const double*, float*, float*, std::size_t,
                        std::int64_t&);

void Rotation(benchmark::State& state, Kernel kernel, bool avx512) {
  const std::string why = WhyEngineCannotRun(avx512 ? EngineKind::Avx512 : EngineKind::Avx2);
  if (!why.empty()) {
    state.SkipWithError(why.c_str());
    return;
  }
  constexpr std::size_t n = 4096;
  std::vector<float> tr(n), ti(n), x(n), y(n);
  struct alignas(64) Twiddles {
    double co[n], si[n];
  };
  const auto w = std::make_unique<Twiddles>();
  for (std::size_t k = 0; k < n; ++k) {
    tr[k] = float(int(k * 7919 % 65536) - 32768), ti[k] = float(int(k * 104729 % 65536) - 32768);
    w->co[k] = double(float(std::cos(2 * M_PI * double(k) / n)));
    w->si[k] = double(float(std::sin(2 * M_PI * double(k) / n)));
  }
  std::int64_t ties = 0;
  for (auto _ : state) {
    kernel(tr.data(), ti.data(), w->co, w->si, x.data(), y.data(), n, ties);
    benchmark::DoNotOptimize(x.data());
    benchmark::DoNotOptimize(y.data());
  }
  benchmark::DoNotOptimize(ties);
}

BENCHMARK_CAPTURE(Rotation, OwnAvx2, own_avx2::Rotate, false)->Name("LaneLayer_Rotation_Own_Avx2");
BENCHMARK_CAPTURE(Rotation, HighwayAvx2, lane_bench::N_AVX2::RotateKernel, false)
    ->Name("LaneLayer_Rotation_Highway_Avx2");
BENCHMARK_CAPTURE(Rotation, OwnAvx512, own_avx512::Rotate, true)->Name("LaneLayer_Rotation_Own_Avx512");
BENCHMARK_CAPTURE(Rotation, HighwayAvx512, lane_bench::N_AVX3::RotateKernel, true)
    ->Name("LaneLayer_Rotation_Highway_Avx512");

}  // namespace

#endif  // HWY_ONCE
#endif  // BINSLIDE_HAVE_HWY
