#pragma once

// The variants of the prime test, one per instruction set that its vector lanes
// were compiled for, and the plain loop. Each lives in its own namespace: files
// compiled for different instruction sets must not share the name of any
// function, or the linker keeps one copy and may run wide code on a narrow
// processor.

#include <cstdint>
#include <span>

#include "primes.hpp"

namespace primes {

using SmallestDivisor = std::int32_t (*)(std::int32_t n);
using PrimesBetween = void (*)(std::int32_t first, std::int32_t last, PrimeSink sink);

struct DivisorVariant {
    const char* name;       // the instruction set
    const char* tuned_for;  // the maker whose cores it suits best, "Intel", or "" for any other
    SmallestDivisor smallest_divisor;
    PrimesBetween primes_between;  // two numbers at a time where the lanes share a turn
    bool (*runs_here)();           // the processor has the instructions, the system saves their registers
};

// Widest lanes first, the plain loop last; a variant tuned for one maker's
// cores before the same instruction set tuned for the others.
std::span<const DivisorVariant> divisor_variants();

// The first variant that runs here and is tuned for this processor's maker, or
// for any: the one the program uses.
const DivisorVariant& chosen_divisor_variant();

// Whether two variants are the same instruction set, in whichever tuning.
bool same_lanes(const DivisorVariant& a, const DivisorVariant& b);

namespace scalar {
// Tries d, d + 1, d + 2, ... until one divides n. Requires 2 <= d <= n.
std::int32_t smallest_divisor_from(std::int32_t n, std::int32_t d);
std::int32_t smallest_divisor(std::int32_t n);
void primes_between(std::int32_t first, std::int32_t last, PrimeSink sink);
}  // namespace scalar

namespace sse2 {
std::int32_t smallest_divisor(std::int32_t n);
void primes_between(std::int32_t first, std::int32_t last, PrimeSink sink);
}  // namespace sse2
namespace avx2 {
std::int32_t smallest_divisor(std::int32_t n);
void primes_between(std::int32_t first, std::int32_t last, PrimeSink sink);
std::int32_t smallest_divisor_on_intel(std::int32_t n);
void primes_between_on_intel(std::int32_t first, std::int32_t last, PrimeSink sink);
}  // namespace avx2
namespace avx512 {
std::int32_t smallest_divisor(std::int32_t n);
void primes_between(std::int32_t first, std::int32_t last, PrimeSink sink);
std::int32_t smallest_divisor_on_intel(std::int32_t n);
void primes_between_on_intel(std::int32_t first, std::int32_t last, PrimeSink sink);
}  // namespace avx512
namespace neon {
std::int32_t smallest_divisor(std::int32_t n);
void primes_between(std::int32_t first, std::int32_t last, PrimeSink sink);
}  // namespace neon

}  // namespace primes
