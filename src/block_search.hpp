#pragma once

// The search for the smallest divisor a block of consecutive divisors at a
// time, one per vector lane, in the order 2, 3, 4, ...: the first lane that
// divides is the first divisor. Each instruction set's file includes this with
// its own Lanes; everything here has internal linkage, so that no two variants
// share the name of a function.
//
// Lanes is one instruction set's vector of Float (float or double):
//   Float, Vec, width              the element, the vector, its number of lanes
//   load(const Float*), splat(Float), add(Vec, Vec)
//   divides(n, d)                  bit k set where lane k of d divides n, by division
//   divides_by_reciprocal(n, d)    the same by multiplication, exact from divisor
//   reciprocal_exact_from          reciprocal_exact_from on (needed with multiplied > 0)
//
// By division: the quotient q = n / d decides exactly while n < 2^24 in float
// (2^53 in double). q is correctly rounded, so it is off by less than n / d *
// 2^-24 < 1 / d, and a quotient that is not whole lies at least 1 / d from every
// integer: q is whole exactly when d divides n.
//
// By multiplication: q = round(n * r) with r close to 1 / d, and the remainder
// n - q * d in one fused multiply-add. That remainder is a whole number rounded
// once, and a nonzero whole number never rounds to 0: it is 0 exactly when
// q * d = n. A wrong q could only miss a divisor; each Lanes shows from which
// divisor on its r is close enough that q is never wrong.

#include <cstdint>

#include "divisor_variants.hpp"

namespace primes {
namespace {

constexpr std::int32_t float_lanes_exact_below = 1 << 24;

template <class Lanes, int divided, int multiplied = 0>
std::int32_t smallest_divisor_in_blocks(std::int32_t n) {
    using Float = typename Lanes::Float;
    using Vec = typename Lanes::Vec;
    constexpr int width = Lanes::width;
    constexpr int blocks = divided + multiplied;
    constexpr int turn_width = blocks * width;
    static_assert(divided > 0 && multiplied >= 0);

    if (n < 1 + width) {
        return scalar::smallest_divisor_from(n, 2);  // not even one block of divisors
    }
    const Vec dividend = Lanes::splat(static_cast<Float>(n));
    Float lanes[turn_width];

    // The first block alone, as most composite numbers end in it.
    for (int lane = 0; lane < width; ++lane) {
        lanes[lane] = static_cast<Float>(2 + lane);
    }
    if (const unsigned found = Lanes::divides(dividend, Lanes::load(lanes))) {
        return 2 + __builtin_ctz(found);
    }
    // From here on, first never passes n, so it cannot overflow: the block that
    // holds n itself always ends the search, as n divides n.
    std::int32_t first = 2 + width;

    // Then turns of several blocks, whose work overlaps: the divider takes the
    // first blocks of a turn, the multipliers the others.
    if constexpr (multiplied > 0) {
        static_assert(2 + width + divided * width >= Lanes::reciprocal_exact_from,
                      "the first block decided by multiplication starts where the reciprocal is exact");
    }
    for (int lane = 0; lane < turn_width; ++lane) {
        lanes[lane] = static_cast<Float>(first + lane);
    }
    Vec turn[blocks];
    for (int k = 0; k < blocks; ++k) {
        turn[k] = Lanes::load(lanes + k * width);
    }
    const Vec turn_step = Lanes::splat(static_cast<Float>(turn_width));
    for (; first <= n - (turn_width - 1); first += turn_width) {
        unsigned found[blocks];
#pragma GCC unroll 4
        for (int k = 0; k < divided; ++k) {
            found[k] = Lanes::divides(dividend, turn[k]);
        }
        if constexpr (multiplied > 0) {
#pragma GCC unroll 4
            for (int k = divided; k < blocks; ++k) {
                found[k] = Lanes::divides_by_reciprocal(dividend, turn[k]);
            }
        }
        unsigned any = 0;
#pragma GCC unroll 8
        for (int k = 0; k < blocks; ++k) {
            any |= found[k];
            turn[k] = Lanes::add(turn[k], turn_step);
        }
        if (any != 0) {
            for (int k = 0; k < blocks; ++k) {
                if (found[k] != 0) {
                    return first + k * width + __builtin_ctz(found[k]);
                }
            }
        }
    }

    // Less than a turn left: single blocks, then one divisor at a time.
    Vec divisors = turn[0];
    const Vec block_step = Lanes::splat(static_cast<Float>(width));
    for (; first <= n - (width - 1); first += width, divisors = Lanes::add(divisors, block_step)) {
        if (const unsigned found = Lanes::divides(dividend, divisors)) {
            return first + __builtin_ctz(found);
        }
    }
    return scalar::smallest_divisor_from(n, first);
}

}  // namespace
}  // namespace primes
