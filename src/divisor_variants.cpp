// The plain loop, and the choice among the variants, made once (doc/performance.md
// says when).
// This file takes none of the variants' flags, so that the choice runs on every
// processor of its architecture; only the native build compiles it, as all
// its code, with -march=native.

#include "divisor_variants.hpp"

#include <iterator>

#include "primes.hpp"

namespace primes {

namespace scalar {

std::int32_t smallest_divisor_from(std::int32_t n, std::int32_t d) {
    while (n % d != 0) {
        ++d;  // stops at d == n at the latest, so d never passes n
    }
    return d;
}

std::int32_t smallest_divisor(std::int32_t n) { return smallest_divisor_from(n, 2); }

void primes_between(std::int32_t first, std::int32_t last, PrimeSink sink) {
    primes_one_at_a_time(first, last, sink, smallest_divisor);
}

}  // namespace scalar

namespace {

bool no_check_needed() { return true; }

// __builtin_cpu_supports also asks whether the operating system saves the wide
// registers; __builtin_cpu_init makes it safe to ask before constructors run.
#ifdef PRIMES_LANES_AVX512
bool has_avx512() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") != 0;
}
#endif
#ifdef PRIMES_LANES_AVX2
bool has_avx2_and_fma() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0 && __builtin_cpu_supports("fma") != 0;
}
#endif

constexpr DivisorVariant variants[] = {
#ifdef PRIMES_LANES_AVX512
    {"avx512", "Intel", avx512::smallest_divisor_on_intel, avx512::primes_between_on_intel, has_avx512},
    {"avx512", "", avx512::smallest_divisor, avx512::primes_between, has_avx512},
#endif
#ifdef PRIMES_LANES_AVX2
    {"avx2", "Intel", avx2::smallest_divisor_on_intel, avx2::primes_between_on_intel, has_avx2_and_fma},
    {"avx2", "", avx2::smallest_divisor, avx2::primes_between, has_avx2_and_fma},
#endif
#ifdef PRIMES_LANES_SSE2
    {"sse2", "", sse2::smallest_divisor, sse2::primes_between,
     no_check_needed},  // the floor of x86-64, and of this program on Windows
#endif
#ifdef PRIMES_LANES_NEON
    {"neon", "", neon::smallest_divisor, neon::primes_between,
     no_check_needed},  // every 64-bit ARM processor has it
#endif
    {"scalar", "", scalar::smallest_divisor, scalar::primes_between, no_check_needed},
};

// Compared by hand: the 32-bit check on a bare processor links this file
// without a C library.
bool same_text(const char* a, const char* b) {
    while (*a != '\0' && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}

// The maker of this processor, among those that variants are tuned for.
const char* maker_here() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    if (__builtin_cpu_is("intel")) {
        return "Intel";
    }
#endif
    return "";
}

const DivisorVariant& first_that_runs_here() {
    for (const DivisorVariant& variant : variants) {
        if (variant.runs_here() &&
            (*variant.tuned_for == '\0' || same_text(variant.tuned_for, maker_here()))) {
            return variant;
        }
    }
    return variants[std::size(variants) - 1];  // not reached: the plain loop runs anywhere
}

}  // namespace

std::span<const DivisorVariant> divisor_variants() { return variants; }

bool same_lanes(const DivisorVariant& a, const DivisorVariant& b) { return same_text(a.name, b.name); }

const DivisorVariant& chosen_divisor_variant() {
    static const DivisorVariant& chosen = first_that_runs_here();
    return chosen;
}

void primes_between(std::int32_t first, std::int32_t last, PrimeSink sink) {
    chosen_divisor_variant().primes_between(first, last, sink);
}

}  // namespace primes
