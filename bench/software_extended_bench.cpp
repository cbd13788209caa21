// Cost of SoftwareExtended's operations, each beside the same operation on
// long double (the x87 unit on x86-64): a chain of 1024 dependent operations
// per iteration over operands that stay in range, so figures are per operation
// once divided by 1024 (items per second).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "runtime/software_extended.h"

namespace {

constexpr int kChain = 1024;

std::vector<float> Singles() {
  std::vector<float> values(kChain);
  std::uint32_t state = 12345u;
  for (float& value : values) {
    state = state * 1664525u + 1013904223u;
    value = 0.5f + static_cast<float>(state >> 8) * 0x1p-24f;  // in [0.5, 1.5)
  }
  return values;
}

template <typename Type, typename Step>
void Chain(benchmark::State& state, Step step) {
  const std::vector<float> values = Singles();
  for (auto _ : state) {
    Type accumulator = Type(1.0f);
    for (float value : values) accumulator = step(accumulator, value);
    benchmark::DoNotOptimize(accumulator);
  }
  state.SetItemsProcessed(state.iterations() * kChain);
}

// Sums and differences alternate and products pair with quotients, so the
// chain neither grows nor vanishes.
template <typename Type>
void Add(benchmark::State& state) {
  bool up = true;
  Chain<Type>(state, [&](Type a, float b) { return (up = !up) ? a + b : a - b; });
}
template <typename Type>
void MultiplyDivide(benchmark::State& state) {
  bool up = true;
  Chain<Type>(state, [&](Type a, float b) { return (up = !up) ? a * b : a / b; });
}
template <typename Type>
void Multiply(benchmark::State& state) {
  bool up = true;
  Chain<Type>(state, [&](Type a, float b) { return (up = !up) ? a * b : a * (1.0f / b); });
}
// The rotation as the transforms write it, stored to float.
template <typename Type>
void Rotation(benchmark::State& state) {
  Chain<Type>(state, [](Type a, float b) {
    const float x = float(a);
    return Type(float(Type(b) * x + Type(0.25f) * b)) * 0.5f;
  });
}

BENCHMARK(Add<SoftwareExtended>);
BENCHMARK(Add<long double>);
BENCHMARK(Multiply<SoftwareExtended>);
BENCHMARK(Multiply<long double>);
BENCHMARK(MultiplyDivide<SoftwareExtended>);
BENCHMARK(MultiplyDivide<long double>);
BENCHMARK(Rotation<SoftwareExtended>);
BENCHMARK(Rotation<long double>);

}  // namespace
