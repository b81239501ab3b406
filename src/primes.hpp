#pragma once

#include <cstdint>
#include <experimental/simd>
#include <type_traits>

namespace primes_detail {

namespace stdx = std::experimental;

// Tries d, d + 1, d + 2, ... until one divides n. Requires 2 <= d <= n.
constexpr std::int32_t smallest_divisor_from(std::int32_t n, std::int32_t d) {
    while (n % d != 0) {
        ++d;  // stops at d == n at the latest, so d never passes n
    }
    return d;
}

// Divides n by a whole block of consecutive divisors at once, one per vector
// lane, and takes the first lane that divides, so the answer is the same as one
// divisor at a time. The floating-point quotient q = n / d decides exactly while
// n < 2^24 in float (2^53 in double): q is correctly rounded, so it is off by
// less than n / d * 2^-24 < 1 / d, and a quotient that is not whole lies at
// least 1 / d from every integer. Hence q is whole exactly when d divides n.
template <class Float>
std::int32_t smallest_divisor_in_lanes(std::int32_t n) {
    using Lanes = stdx::native_simd<Float>;
    constexpr int width = Lanes::size();
    // Adding 2^23 (2^52 in double) to 0 <= q < 2^23 rounds q to an integer, and
    // subtracting it again is exact: the round trip leaves q as it is exactly when
    // q is whole. Without -ffast-math the compiler keeps both steps.
    const Lanes to_whole(static_cast<Float>(std::is_same_v<Float, float> ? 0x1p23 : 0x1p52));
    const Lanes dividend(static_cast<Float>(n));
    Lanes divisors([](auto lane) { return static_cast<Float>(2 + static_cast<int>(lane)); });
    // first never passes n, so it cannot overflow: the block that holds n itself
    // always ends the loop, as n divides n.
    std::int32_t first = 2;
    for (; first <= n - (width - 1); first += width, divisors += Float(width)) {
        const Lanes quotients = dividend / divisors;
        const auto divides = quotients == (quotients + to_whole) - to_whole;
        if (stdx::any_of(divides)) {
            return first + stdx::find_first_set(divides);
        }
    }
    return smallest_divisor_from(n, first);  // the last divisors, fewer than a block
}

}  // namespace primes_detail

// The smallest divisor of n above 1, the first of 2, 3, 4, ... that divides n.
// n is prime exactly when the result is n itself. Requires n >= 2.
inline std::int32_t smallest_divisor(std::int32_t n) {
    if (n < (1 << 24)) {
        return primes_detail::smallest_divisor_in_lanes<float>(n);
    }
    return primes_detail::smallest_divisor_in_lanes<double>(n);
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
