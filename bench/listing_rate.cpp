// Divisions per ns of each variant's listing, as divisions_bench's `list`
// benchmarks measure it, without Google Benchmark: for the builds that have
// none, the Windows ones under wine among them. Each listing runs `rounds`
// times (5 unless given) and its median time counts; names after the rounds
// (sse2, avx2, ...) time only those variants, in each of their tunings.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "divisor_variants.hpp"
#include "trial_divisions.hpp"

namespace {

double median_seconds_of_listing(primes::PrimesBetween primes_between, std::int32_t first, std::int32_t last,
                                 int rounds) {
    std::vector<double> seconds;
    std::int64_t sum = 0;
    for (int round = 0; round < rounds; ++round) {
        const auto start = std::chrono::steady_clock::now();
        primes_between(first, last,
                       {[](void* context, std::int32_t p) {
                            *static_cast<std::int64_t*>(context) += p;
                            return true;
                        },
                        &sum});
        seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    if (sum == 0) {
        std::puts("no prime listed");  // keeps the listings from being optimized away, and tells
    }
    std::sort(seconds.begin(), seconds.end());
    return seconds[seconds.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const auto named = [&](const char* name) {
        return argc <= 2 || std::any_of(argv + 2, argv + argc,
                                        [&](const char* arg) { return std::strcmp(arg, name) == 0; });
    };
    // As divisions_bench: the 1000 numbers up to the largest prime below 2^24,
    // and the 100 up to the largest 32-bit prime.
    const std::int32_t cases[][2] = {{16777213, 1000}, {2147483647, 100}};
    for (const primes::DivisorVariant& variant : primes::divisor_variants()) {
        if (!variant.runs_here() || variant.primes_between == primes::scalar::primes_between) {
            continue;  // the plain loop would take minutes
        }
        if (!named(variant.name)) {
            continue;
        }
        const std::string tuning = *variant.tuned_for != '\0' ? std::string(" for ") + variant.tuned_for : "";
        const std::string chosen = &variant == &primes::chosen_divisor_variant() ? " (chosen)" : "";
        for (const auto& [last, count] : cases) {
            const std::int32_t first = last - count;
            const double seconds = median_seconds_of_listing(variant.primes_between, first, last, rounds);
            std::printf("list %s%s%s/%d: %.2f divisions per ns (median of %d, %.3f s)\n", variant.name, tuning.c_str(),
                        chosen.c_str(), last, bench::divisions_between(first, last) / seconds / 1e9, rounds,
                        seconds);
        }
    }
}
