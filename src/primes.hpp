#pragma once

#include <cstdint>

// The smallest divisor of n above 1, found by trying 2, 3, 4, ... in turn.
// n is prime exactly when the result is n itself. Requires n >= 2.
constexpr std::int32_t smallest_divisor(std::int32_t n) {
    std::int32_t d = 2;
    while (n % d != 0) {
        ++d;  // stops at d == n at the latest, so d never passes n
    }
    return d;
}

// Calls on_prime for every prime in [first, last], in ascending order, as it is
// found. Requires first >= 2.
template <class OnPrime>
void for_each_prime(std::int32_t first, std::int32_t last, OnPrime on_prime) {
    for (std::int32_t candidate = first; candidate <= last; ++candidate) {
        if (smallest_divisor(candidate) == candidate) {
            on_prime(candidate);
        }
        if (candidate == last) {
            break;  // last may be INT32_MAX, where ++candidate would overflow
        }
    }
}
