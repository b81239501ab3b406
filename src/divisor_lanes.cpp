// The prime test in vector lanes. This file is compiled once per instruction
// set, with that set's flags, and PRIMES_LANES names the set: everything defined
// here lives in its namespace, or has internal linkage.

#include <cstdint>
#include <experimental/simd>
#include <type_traits>

#include "divisor_variants.hpp"

namespace primes::PRIMES_LANES {
namespace {

namespace stdx = std::experimental;

// Divides n by a whole block of consecutive divisors at once, one per vector
// lane, and takes the first lane that divides, so the answer is the same as one
// divisor at a time. The floating-point quotient q = n / d decides exactly while
// n < 2^24 in float (2^53 in double): q is correctly rounded, so it is off by
// less than n / d * 2^-24 < 1 / d, and a quotient that is not whole lies at
// least 1 / d from every integer. Hence q is whole exactly when d divides n.
template <class Float>
std::int32_t smallest_divisor_in_lanes(std::int32_t n) {
    using Lanes = stdx::native_simd<Float>;  // as wide as this file's instruction set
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
    return scalar::smallest_divisor_from(n, first);  // the last divisors, fewer than a block
}

}  // namespace

std::int32_t smallest_divisor(std::int32_t n) {
    if (n < (1 << 24)) {
        return smallest_divisor_in_lanes<float>(n);
    }
    return smallest_divisor_in_lanes<double>(n);
}

}  // namespace primes::PRIMES_LANES
