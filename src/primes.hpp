#pragma once

#include <cstdint>

namespace primes {

// The smallest divisor of n above 1, the first of 2, 3, 4, ... that divides n.
// n is prime exactly when the result is n itself. Requires n >= 2. It runs in
// the widest vector lanes that the processor offers.
std::int32_t smallest_divisor(std::int32_t n);

// Calls on_prime for every prime in [first, last], in ascending order, as it is
// found, for as long as on_prime returns true. Requires first >= 2.
template <class OnPrime>
void for_each_prime(std::int32_t first, std::int32_t last, OnPrime on_prime) {
    for (std::int32_t candidate = first; candidate <= last; ++candidate) {
        if (smallest_divisor(candidate) == candidate && !on_prime(candidate)) {
            break;
        }
        if (candidate == last) {
            break;  // last may be INT32_MAX, where ++candidate would overflow
        }
    }
}

}  // namespace primes
