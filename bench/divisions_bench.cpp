// Divisions per second of the prime test: the vector lanes against one integer
// division at a time. A prime n costs n - 1 divisions either way.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "primes.hpp"

namespace {

void count_divisions(benchmark::State& state, std::int32_t n) {
    state.counters["divisions/s"] =
        benchmark::Counter(static_cast<double>(n - 1), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_VectorLanes(benchmark::State& state) {
    const auto n = static_cast<std::int32_t>(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(smallest_divisor(n));
    }
    count_divisions(state, n);
}

void BM_ScalarLoop(benchmark::State& state) {
    const auto n = static_cast<std::int32_t>(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(primes_detail::smallest_divisor_from(n, 2));
    }
    count_divisions(state, n);
}

// 16777213: the largest prime below 2^24, the float lanes; 2147483647: the
// largest 32-bit prime, the double lanes.
BENCHMARK(BM_VectorLanes)->Arg(16777213)->Arg(2147483647)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScalarLoop)->Arg(16777213)->Arg(2147483647)->Unit(benchmark::kMillisecond);

}  // namespace
