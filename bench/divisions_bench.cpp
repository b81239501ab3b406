// Divisions per second of the prime test, for every variant this processor
// runs: each width of vector lanes, and one integer division at a time. A prime
// n costs n - 1 divisions in every variant, and a composite one less than its
// smallest divisor. The test of one prime alone, and a listing of the primes
// below one, where the lanes share their turns between two numbers.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "divisor_variants.hpp"
#include "trial_divisions.hpp"

namespace {

void divide_up_to_a_prime(benchmark::State& state, primes::SmallestDivisor smallest_divisor) {
    const auto n = static_cast<std::int32_t>(state.range(0));
    for (auto _ : state) {
        benchmark::DoNotOptimize(smallest_divisor(n));
    }
    state.counters["divisions/s"] =
        benchmark::Counter(static_cast<double>(n - 1), benchmark::Counter::kIsIterationInvariantRate);
}

void list_primes_up_to(benchmark::State& state, primes::PrimesBetween primes_between) {
    const auto last = static_cast<std::int32_t>(state.range(0));
    const auto first = static_cast<std::int32_t>(last - state.range(1));
    const double divisions = bench::divisions_between(first, last);
    std::int64_t sum = 0;
    for (auto _ : state) {
        primes_between(first, last,
                       {[](void* context, std::int32_t p) {
                            *static_cast<std::int64_t*>(context) += p;
                            return true;
                        },
                        &sum});
        benchmark::DoNotOptimize(sum);
    }
    state.counters["divisions/s"] =
        benchmark::Counter(divisions, benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

int main(int argc, char** argv) {
    for (const primes::DivisorVariant& variant : primes::divisor_variants()) {
        if (!variant.runs_here()) {
            continue;
        }
        const std::string tuning = *variant.tuned_for != '\0' ? std::string(" for ") + variant.tuned_for : "";
        const std::string chosen = &variant == &primes::chosen_divisor_variant() ? " (chosen)" : "";
        // 16777213: the largest prime below 2^24, where n and d are exact in
        // float; 2147483647: the largest 32-bit prime.
        benchmark::RegisterBenchmark((variant.name + tuning + chosen).c_str(), divide_up_to_a_prime,
                                     variant.smallest_divisor)
            ->Arg(16777213)
            ->Arg(2147483647)
            ->Unit(benchmark::kMillisecond);
        // The numbers up to each of the two: 58 primes, and 6. The plain loop
        // would take minutes.
        if (variant.primes_between != primes::scalar::primes_between) {
            benchmark::RegisterBenchmark((std::string("list ") + variant.name + tuning + chosen).c_str(),
                                         list_primes_up_to, variant.primes_between)
                ->Args({16777213, 1000})
                ->Args({2147483647, 100})
                ->Unit(benchmark::kMillisecond);
        }
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}
