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
//   Hits, either(Hits, Hits), bits which lanes hold, the lanes where either holds,
//                                  and those lanes as bits (bit k for lane k)
//   divides(n, d)                  the Hits where lane k of d divides n, by division
//   divides_by_reciprocal(n, d)    the same by multiplication with a refined
//   reciprocal_exact_from          reciprocal, exact from divisor reciprocal_exact_from
//                                  on (needed with refined blocks)
//   divides_by_estimate(n, d)      the same with the bare estimate, exact where
//   estimate_exact_below           every quotient n / d is below estimate_exact_below
//                                  (needed with estimated blocks)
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
// divisor on its refined r, or below which quotient its bare estimate r, is
// close enough that q is never wrong.

#include <cstdint>
#include <utility>

#include "divisor_variants.hpp"

namespace primes {
namespace {

constexpr std::int32_t float_lanes_exact_below = 1 << 24;

// How a variant's turns are made up, in blocks of `width` divisors: while the
// divisors are small, `divided` blocks by division and `refined` by the refined
// reciprocal; from where the estimate alone is exact for every quotient left
// (Lanes::estimate_exact_below, a power of two), `late_divided` by division and
// `estimated` by the estimate alone. A Lanes without an estimate has
// estimated == 0 and keeps the first kind of turn to the end.
struct Turns {
    int divided;
    int refined = 0;
    int late_divided = 0;
    int estimated = 0;
};

// The block of divisors first, first + 1, ..., first + width - 1, counted in
// Float: a lane past n near 2^31 - 1 cannot overflow there.
template <class Lanes>
typename Lanes::Vec block_from(typename Lanes::Float first) {
    typename Lanes::Float lanes[Lanes::width];
    for (int lane = 0; lane < Lanes::width; ++lane) {
        lanes[lane] = first + static_cast<typename Lanes::Float>(lane);
    }
    return Lanes::load(lanes);
}

// The first divisor in the turn of `blocks` blocks from `first` on, where one
// of them divides n: found again block by block, by division, which is exact
// for every divisor.
template <class Lanes, int blocks>
std::int32_t first_divisor_in_turn(typename Lanes::Vec dividend, std::int32_t first) {
    using Float = typename Lanes::Float;
    constexpr int width = Lanes::width;
    for (int k = 0; k < blocks; ++k, first += width) {
        if (const unsigned found =
                Lanes::bits(Lanes::divides(dividend, block_from<Lanes>(static_cast<Float>(first))))) {
            return first + __builtin_ctz(found);
        }
    }
    return 0;  // not reached: the caller saw a divisor in the turn
}

// The lanes of divisors block k that divide n, decided by the block's kind:
// the first `divided` blocks of a turn, then `refined`, then estimated.
template <class Lanes, int divided, int refined, int k>
auto hits_of_block(typename Lanes::Vec dividend, typename Lanes::Vec divisors) {
    if constexpr (k < divided) {
        return Lanes::divides(dividend, divisors);
    } else if constexpr (k < divided + refined) {
        return Lanes::divides_by_reciprocal(dividend, divisors);
    } else {
        return Lanes::divides_by_estimate(dividend, divisors);
    }
}

// The lanes where any of the given hits holds.
template <class Lanes, class... More>
typename Lanes::Hits either_of(typename Lanes::Hits hits, More... more) {
    ((hits = Lanes::either(hits, more)), ...);
    return hits;
}

// The lanes of a whole turn where any block holds a divisor of n: looked at
// once a turn.
template <class Lanes, int divided, int refined, int... k>
auto hits_of_turn(typename Lanes::Vec dividend, const typename Lanes::Vec* turn,
                  std::integer_sequence<int, k...>) {
    return either_of<Lanes>(hits_of_block<Lanes, divided, refined, k>(dividend, turn[k])...);
}

// Turns of blocks from `first` on, for as long as a whole turn fits below n + 1
// and first < until. Returns the first divisor found, or 0, and leaves first
// where it stopped.
template <class Lanes, int divided, int refined, int estimated>
std::int32_t search_turns(typename Lanes::Vec dividend, std::int32_t n, std::int32_t& first,
                          std::int32_t until) {
    using Float = typename Lanes::Float;
    using Vec = typename Lanes::Vec;
    constexpr int width = Lanes::width;
    constexpr int blocks = divided + refined + estimated;
    constexpr int turn_width = blocks * width;
    static_assert(blocks > 0);

    Vec turn[blocks];
    for (int k = 0; k < blocks; ++k) {
        turn[k] = block_from<Lanes>(static_cast<Float>(first) + static_cast<Float>(k * width));
    }
    const Vec turn_step = Lanes::splat(static_cast<Float>(turn_width));
    // d <= n - (turn_width - 1): the turn ends at n at the latest, and the turn
    // that holds n ends the search, as n divides n. So d never passes n, and
    // d += turn_width cannot overflow.
    std::int32_t d = first;
    for (; d <= n - (turn_width - 1) && d < until; d += turn_width) {
        const auto any =
            hits_of_turn<Lanes, divided, refined>(dividend, turn, std::make_integer_sequence<int, blocks>{});
        if (Lanes::bits(any) != 0) {
            return first_divisor_in_turn<Lanes, blocks>(dividend, d);
        }
#pragma GCC unroll 8
        for (int k = 0; k < blocks; ++k) {
            turn[k] = Lanes::add(turn[k], turn_step);
        }
    }
    first = d;
    return 0;
}

template <class Lanes, Turns turns>
std::int32_t smallest_divisor_in_blocks(std::int32_t n) {
    using Float = typename Lanes::Float;
    using Vec = typename Lanes::Vec;
    constexpr int width = Lanes::width;

    if (n < 1 + width) {
        return scalar::smallest_divisor_from(n, 2);  // not even one block of divisors
    }
    const Vec dividend = Lanes::splat(static_cast<Float>(n));

    // The first block alone, as most composite numbers end in it.
    if (const unsigned found = Lanes::bits(Lanes::divides(dividend, block_from<Lanes>(2)))) {
        return 2 + __builtin_ctz(found);
    }
    std::int32_t first = 2 + width;

    // Then turns of several blocks, whose work overlaps: the divider takes some
    // blocks of a turn, the multipliers the others.
    if constexpr (turns.refined > 0) {
        static_assert(2 + width + turns.divided * width >= Lanes::reciprocal_exact_from,
                      "the first block decided by multiplication starts where the reciprocal is exact");
    }
    std::int32_t estimate_from = n;  // never, without an estimate
    if constexpr (turns.estimated > 0) {
        // From d > n / estimate_exact_below on, every quotient n / d is below
        // estimate_exact_below, where the estimate alone rounds to it.
        estimate_from = n / Lanes::estimate_exact_below + 1;
    }
    if (const std::int32_t found =
            search_turns<Lanes, turns.divided, turns.refined, 0>(dividend, n, first, estimate_from)) {
        return found;
    }
    if constexpr (turns.estimated > 0) {
        // Unless the first turns ended for want of room before estimate_from.
        if (first >= estimate_from) {
            if (const std::int32_t found =
                    search_turns<Lanes, turns.late_divided, 0, turns.estimated>(dividend, n, first, n)) {
                return found;
            }
        }
    }

    // Less than a turn left: single blocks, then one divisor at a time.
    Vec divisors = block_from<Lanes>(static_cast<Float>(first));
    const Vec block_step = Lanes::splat(static_cast<Float>(width));
    for (; first <= n - (width - 1); first += width, divisors = Lanes::add(divisors, block_step)) {
        if (const unsigned found = Lanes::bits(Lanes::divides(dividend, divisors))) {
            return first + __builtin_ctz(found);
        }
    }
    return scalar::smallest_divisor_from(n, first);
}

}  // namespace
}  // namespace primes
