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
