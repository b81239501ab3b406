#pragma once

#include <cstdint>

namespace primes {

// Where the primes go as they are found: take(context, p) for each, in
// ascending order, for as long as it returns true.
// (No member functions: the lanes' files, each compiled for its own
// instruction set, would each emit a copy, and the linker keep any one.)
struct PrimeSink {
    bool (*take)(void* context, std::int32_t prime);
    void* context;
};

// Gives sink every prime in [first, last] by trial division, in the widest
// vector lanes that the processor offers. Requires first >= 2.
void primes_between(std::int32_t first, std::int32_t last, PrimeSink sink);

// Gives sink the primes of [first, last] one number at a time, by a test that
// returns each number's smallest divisor; false once sink has asked for no
// more. (The lanes' files pass a lambda of their own, so that the copy each
// compiles for its instruction set stays in that file.)
template <class SmallestDivisor>
bool primes_one_at_a_time(std::int32_t first, std::int32_t last, PrimeSink sink,
                          SmallestDivisor smallest_divisor) {
    for (std::int64_t n = first; n <= last; ++n) {  // 64 bits, as last may be 2^31 - 1
        const auto candidate = static_cast<std::int32_t>(n);
        if (smallest_divisor(candidate) == candidate && !sink.take(sink.context, candidate)) {
            return false;
        }
    }
    return true;
}

// Calls on_prime for every prime in [first, last], in ascending order, as it is
// found, for as long as on_prime returns true. Requires first >= 2.
template <class OnPrime>
void for_each_prime(std::int32_t first, std::int32_t last, OnPrime on_prime) {
    primes_between(
        first, last,
        {[](void* context, std::int32_t prime) { return (*static_cast<OnPrime*>(context))(prime); },
         &on_prime});
}

}  // namespace primes
