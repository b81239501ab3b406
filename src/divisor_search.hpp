#pragma once

// The search for the smallest divisor a block of consecutive divisors at a
// time, one per vector lane, in the order 2, 3, 4, ...: the first lane that
// divides is the first divisor. Each instruction set's file includes this with
// its own Lanes; everything here has internal linkage, so that no two variants
// share the name of a function. Listing a range of numbers, two at a time
// where they can share a turn, is prime_listing.hpp's.
//
// Lanes is one instruction set's way of holding a block of divisors:
//   width, Divisors, Dividend      its number of lanes, a block, and n as the
//                                  blocks need it
//   exact_below                    the quotients n / d of every divisor it is given
//                                  are below this
//   dividend(n), block_from(first) n, and the block first, ..., first + width - 1
//   step(s), add(Divisors, step)   moving a block on by s divisors
//   Hits, either(Hits, Hits), bits which lanes hold, the lanes where either holds,
//                                  and those lanes as bits (bit k for lane k)
//   divides(n, d)                  the Hits where lane k of d divides n, by division,
//                                  exact for every divisor the Lanes is given
//   divides_by_reciprocal(n, d)    the same by multiplication with a refined
//   reciprocal_exact_below         reciprocal, exact where the quotient n / d is below
//                                  reciprocal_exact_below (needed with refined blocks)
//   divides_by_estimate(n, d)      the same with the bare estimate, exact where
//   estimate_exact_below           every quotient n / d is below estimate_exact_below
//                                  (needed with estimated blocks)
//   carried_in_eight_registers     optional: the most blocks a turn keeps each in a
//                                  register of its own in eight registers (else 0)
//
// A wrong quotient could only miss a divisor, never make one: each Lanes
// checks its rounded quotient q against n exactly, and says in its own file why.

#include <algorithm>
#include <cstdint>
#include <utility>

#include "divisor_variants.hpp"

namespace primes {
namespace {

// Below this, n and every divisor are exact in float.
constexpr std::int32_t float_exact_below = 1 << 24;

// The 32-bit x86 build has eight vector registers: its turns of more blocks
// than a Lanes carries there (carried_in_eight_registers, below) carry one
// block from turn to turn, and every turn takes what does not change from
// memory, so that they write nothing to the stack
// (tests/check_turns_off_the_stack.py). A 64-bit build made with
// PRIMES_EIGHT_VECTOR_REGISTERS takes the same turns and keeps them to xmm0 to
// xmm7 (CMakeLists.txt): their speed, without 32-bit mode.
#if defined(__i386__) || defined(PRIMES_EIGHT_VECTOR_REGISTERS)
#define PRIMES_IN_EIGHT_VECTOR_REGISTERS
constexpr bool eight_vector_registers = true;
#else
constexpr bool eight_vector_registers = false;
#endif

// How a quotient n * r is rounded to a whole number q in the estimated
// blocks: by its own instruction after the product, or in the multiply-add
// itself. For 0 <= x < 2^22, x + 1.5 * 2^23 lies in [2^23, 2^24), where float
// holds whole numbers only: the sum is x rounded once to the nearest whole
// number q, and its bits are those of 1.5 * 2^23 plus q.
enum class Rounding { separate, fused };
constexpr float to_whole = 0x1.8p23F;
constexpr std::int32_t to_whole_bits = 0x4B400000;

// How a variant's turns are made up, in blocks of `width` divisors: while the
// divisors are small, `divided` blocks by division and `refined` by the refined
// reciprocal; from where the estimate alone is exact for every quotient left
// (Lanes::estimate_exact_below), `late_divided` by division and `estimated` by
// the estimate alone, or for two numbers at once, `paired_divided` and
// `paired_estimated` (0 and 0: as for one; paired_estimated < 0: each number
// alone, where two take more registers than there are). A Lanes without an estimate has
// estimated == 0 and keeps the first kind of turn to the end.
struct Turns {
    int divided;
    int refined = 0;
    int late_divided = 0;
    int estimated = 0;
    int paired_divided = 0;
    int paired_estimated = 0;
};

// What one processor's cores run fastest: the rounding, the lanes below 2^24
// (float, or the checked lanes as from 2^24 on) and the turns of each.
struct Mix {
    Rounding rounding;
    bool checked_below_float;
    Turns float_turns;
    Turns checked_turns;
};

// The first divisor of n in the turn of `blocks` blocks from `first` on, or 0:
// found again block by block, by division.
template <class Lanes, int blocks>
std::int32_t first_divisor_in_turn(const typename Lanes::Dividend& dividend, std::int32_t first) {
    for (int k = 0; k < blocks; ++k, first += Lanes::width) {
        if (const unsigned found = Lanes::bits(Lanes::divides(dividend, Lanes::block_from(first)))) {
            return first + __builtin_ctz(found);
        }
    }
    return 0;  // none in this turn
}

// The lanes of divisors block k that divide n, decided by the block's kind:
// the first `divided` blocks of a turn, then `refined`, then estimated.
template <class Lanes, int divided, int refined, int k>
[[gnu::always_inline]] inline auto hits_of_block(const typename Lanes::Dividend& dividend,
                                                 typename Lanes::Divisors divisors) {
    if constexpr (k < divided) {
        return Lanes::divides(dividend, divisors);
    } else if constexpr (k < divided + refined) {
        return Lanes::divides_by_reciprocal(dividend, divisors);
    } else {
        return Lanes::divides_by_estimate(dividend, divisors);
    }
}

// The lanes where any of the given hits holds. These three are always inlined:
// each turn's blocks must meet in one loop, not in a call a turn.
template <class Lanes, class... More>
[[gnu::always_inline]] inline typename Lanes::Hits either_of(typename Lanes::Hits hits, More... more) {
    ((hits = Lanes::either(hits, more)), ...);
    return hits;
}

// The lanes of a whole turn where any block holds a divisor of n: looked at
// once a turn.
template <class Lanes, int divided, int refined, int... k>
[[gnu::always_inline]] inline auto hits_of_turn(const typename Lanes::Dividend& dividend,
                                                const typename Lanes::Divisors* turn,
                                                std::integer_sequence<int, k...>) {
    return either_of<Lanes>(hits_of_block<Lanes, divided, refined, k>(dividend, turn[k])...);
}

// In eight registers, a turn longer than its Lanes carries there (see
// carried_in_eight_registers) carries one block from turn to turn, and makes
// block k of it from that one by adding k blocks' divisors, an operand from
// the constant pool: a register a turn, where sixteen carry each block. The
// blocks are taken one after the other, each for every number, so that a
// block, and what the numbers share of it, lives only while it is used; the
// numbers' broadcasts come from memory where the registers are taken.
template <class Lanes, int divided, int refined, int k, class... Dividend>
[[gnu::always_inline]] inline auto hits_of_shared_block(typename Lanes::Divisors divisors,
                                                        const Dividend&... dividends) {
    return either_of<Lanes>(hits_of_block<Lanes, divided, refined, k>(dividends, divisors)...);
}

// Block k's divisors, made where the hits before it are: the compiler, left to
// itself, starts every block at once and keeps them all on the stack. The
// empty asm only orders the instructions; the processor still runs the blocks
// side by side.
template <class Divisors, class Hits>
[[gnu::always_inline]] inline Divisors made_after(Divisors divisors, const Hits& hits) {
#if defined(PRIMES_IN_EIGHT_VECTOR_REGISTERS)
    if constexpr (sizeof(Hits) > sizeof(unsigned)) {
        asm("" : "+v"(divisors) : "v"(hits));
    } else {
        (void)hits;  // AVX-512's hits, in mask registers, take no vector register
    }
#else
    (void)hits;
#endif
    return divisors;
}

template <class Lanes, int divided, int refined, int... k, class... Dividend>
[[gnu::always_inline]] inline auto hits_of_turn_from(typename Lanes::Divisors base,
                                                     std::integer_sequence<int, 0, k...>,
                                                     const Dividend&... dividends) {
    auto hits = hits_of_shared_block<Lanes, divided, refined, 0>(base, dividends...);
    ((hits = Lanes::either(
          hits, hits_of_shared_block<Lanes, divided, refined, k>(
                    made_after(Lanes::add(base, Lanes::step(k * Lanes::width)), hits), dividends...))),
     ...);
    return hits;
}

// The most blocks a turn of Lanes carries from turn to turn, each in a register
// of its own, in eight registers: Lanes::carried_in_eight_registers where the
// Lanes sets it, else none. A longer turn carries one block and makes the
// others from it (hits_of_turn_from).
template <class Lanes>
constexpr int carried_in_eight_registers() {
    if constexpr (requires { Lanes::carried_in_eight_registers; }) {
        return Lanes::carried_in_eight_registers;
    } else {
        return 0;
    }
}

// Turns of blocks from `first` on, for as long as a whole turn fits below n + 1
// and first < until, each tried on every dividend given: true at the first turn
// where a lane of any of them holds, with first left there; false with first
// where the turns stopped. n is the smallest of the numbers.
template <class Lanes, int divided, int refined, int estimated, class... Dividend>
bool turn_with_a_divisor(std::int32_t n, std::int32_t& first, std::int32_t until,
                         const Dividend&... dividends) {
    constexpr int width = Lanes::width;
    constexpr int blocks = divided + refined + estimated;
    constexpr int turn_width = blocks * width;
    static_assert(blocks > 0);

    // d <= n - (turn_width - 1): the turn ends at n at the latest, and the turn
    // that holds n ends the search, as n divides n. So d never passes n, and
    // d += turn_width cannot overflow. (The lanes, moved on once more after the
    // last turn, may wrap; they are not read again.)
    std::int32_t d = first;
    if (d > n - (turn_width - 1) || d >= until) {
        return false;
    }
    const auto blocks_in_turn = std::make_integer_sequence<int, blocks>{};
    if constexpr (eight_vector_registers && blocks > carried_in_eight_registers<Lanes>()) {
        typename Lanes::Divisors base = Lanes::block_from(first);
        const auto turn_step = Lanes::step(turn_width);
        for (; d <= n - (turn_width - 1) && d < until; d += turn_width) {
            const auto any = hits_of_turn_from<Lanes, divided, refined>(base, blocks_in_turn, dividends...);
            if (Lanes::bits(any) != 0) {
                first = d;
                return true;
            }
            base = Lanes::add(base, turn_step);
        }
        first = d;
        return false;
    }
    typename Lanes::Divisors turn[blocks];
    for (int k = 0; k < blocks; ++k) {
        turn[k] = Lanes::block_from(first + k * width);
    }
    const auto turn_step = Lanes::step(turn_width);
    for (; d <= n - (turn_width - 1) && d < until; d += turn_width) {
        const auto any =
            either_of<Lanes>(hits_of_turn<Lanes, divided, refined>(dividends, turn, blocks_in_turn)...);
        if (Lanes::bits(any) != 0) {
            first = d;
            return true;
        }
#pragma GCC unroll 8
        for (int k = 0; k < blocks; ++k) {
            turn[k] = Lanes::add(turn[k], turn_step);
        }
    }
    first = d;
    return false;
}

// The same for one number: the first divisor found, or 0.
template <class Lanes, int divided, int refined, int estimated>
std::int32_t search_turns(const typename Lanes::Dividend& dividend, std::int32_t n, std::int32_t& first,
                          std::int32_t until) {
    if (turn_with_a_divisor<Lanes, divided, refined, estimated>(n, first, until, dividend)) {
        return first_divisor_in_turn<Lanes, divided + refined + estimated>(dividend, first);
    }
    return 0;
}

// Whether the first turns are divided only: unless the refined reciprocal is
// exact for every divisor the Lanes is given.
template <class Lanes, Turns turns>
constexpr bool divided_turns_first() {
    if constexpr (turns.refined == 0) {
        return true;
    } else {
        return Lanes::reciprocal_exact_below < Lanes::exact_below;
    }
}

// The first divisor from `first` on, searched in turns of the kinds that are
// exact there, then block by block, as long as a turn or block starts below
// `until`: a divisor found, or 0 with first left where the blocks stopped.
// The last turn may end past until, by less than longest_turn_of (below); the
// divisors after first, and those of the last, partial block before n, are the
// caller's.
template <class Lanes, Turns turns>
std::int32_t search_blocks(const typename Lanes::Dividend& dividend, std::int32_t n, std::int32_t& first,
                           std::int32_t until) {
    constexpr int width = Lanes::width;

    // Turns of several blocks, whose work overlaps: the divider takes some
    // blocks of a turn, the multipliers the others. A quotient n / d is below
    // a limit from d > n / limit on.
    std::int32_t estimated_from = until;
    if constexpr (turns.estimated > 0) {
        estimated_from =
            static_cast<std::int32_t>(std::min<std::int64_t>(until, n / Lanes::estimate_exact_below + 1));
    }
    std::int32_t refined_from = estimated_from;
    if constexpr (turns.refined > 0) {
        refined_from = static_cast<std::int32_t>(
            std::min<std::int64_t>(estimated_from, n / Lanes::reciprocal_exact_below + 1));
    }
    if constexpr (divided_turns_first<Lanes, turns>()) {
        if (const std::int32_t found =
                search_turns<Lanes, turns.divided + turns.refined, 0, 0>(dividend, n, first, refined_from)) {
            return found;
        }
    }
    if constexpr (turns.refined > 0) {
        // Unless the turns before ended for want of room.
        if (first >= refined_from) {
            if (const std::int32_t found = search_turns<Lanes, turns.divided, turns.refined, 0>(
                    dividend, n, first, estimated_from)) {
                return found;
            }
        }
    }
    if constexpr (turns.estimated > 0) {
        // Unless the turns before ended for want of room.
        if (first >= estimated_from) {
            if (const std::int32_t found =
                    search_turns<Lanes, turns.late_divided, 0, turns.estimated>(dividend, n, first, until)) {
                return found;
            }
        }
    }

    // Less than a turn left: single blocks.
    if (first <= n - (width - 1) && first < until) {
        typename Lanes::Divisors divisors = Lanes::block_from(first);
        const auto block_step = Lanes::step(width);
        for (; first <= n - (width - 1) && first < until;
             first += width, divisors = Lanes::add(divisors, block_step)) {
            if (const unsigned found = Lanes::bits(Lanes::divides(dividend, divisors))) {
                return first + __builtin_ctz(found);
            }
        }
    }
    return 0;
}

// The most divisors of one turn of search_blocks, or of a block after them: a
// search stops at the first turn that would start at until or past it, and so
// tries no divisor at or past until - 1 + longest_turn_of.
template <class Lanes, Turns turns>
constexpr std::int32_t longest_turn_of() {
    return Lanes::width * std::max({turns.divided + turns.refined, turns.late_divided + turns.estimated, 1});
}

// One kind of Lanes for every divisor, from 2 on, as far as `until` at least:
// the first divisor of n found, or 0 with first left where the blocks stopped,
// at until or past it unless less than a block was left before n.
template <class Lanes, Turns turns>
struct Blocks {
    using Late = Lanes;  // the lanes of the last and longest divisors
    static constexpr Turns late_turns = turns;
    static constexpr std::int32_t longest_turn =
        longest_turn_of<Lanes, turns>();  // search's reach past until

    static std::int32_t search(std::int32_t n, std::int32_t& first, std::int32_t until) {
        constexpr int width = Lanes::width;
        if (n < 1 + width) {
            return scalar::smallest_divisor_from(n, 2);  // not even one block of divisors
        }
        const auto dividend = Lanes::dividend(n);

        // The first block alone, as most composite numbers end in it.
        if (const unsigned found = Lanes::bits(Lanes::divides(dividend, Lanes::block_from(2)))) {
            return 2 + __builtin_ctz(found);
        }
        first = 2 + width;
        return search_blocks<Lanes, turns>(dividend, n, first, until);
    }
};

// Checked lanes (float, checked in integers) from where every quotient is below
// Checked::exact_below; the small divisors before that, whose quotients are too
// large for float, in Exact lanes (double). Needed from 2^24 on, and right for
// every n >= 2: below 2 + Exact::width, n itself lies in the first block.
template <class Exact, Turns exact_turns, class Checked, Turns checked_turns>
struct CheckedBlocks {
    using Late = Checked;
    static constexpr Turns late_turns = checked_turns;
    // The exact lanes' search may reach past until too: it stops at
    // checked_from, which lies at or below where the checked lanes' estimate is
    // exact, and so below until wherever a caller may stop short of n.
    static constexpr std::int32_t longest_turn =
        std::max(longest_turn_of<Exact, exact_turns>(), longest_turn_of<Checked, checked_turns>());

    static std::int32_t search(std::int32_t n, std::int32_t& first, std::int32_t until) {
        const auto exact_dividend = Exact::dividend(n);
        if (const unsigned found = Exact::bits(Exact::divides(exact_dividend, Exact::block_from(2)))) {
            return 2 + __builtin_ctz(found);
        }
        first = 2 + Exact::width;
        const auto checked_from = static_cast<std::int32_t>(n / Checked::exact_below + 1);
        if (const std::int32_t found =
                search_blocks<Exact, exact_turns>(exact_dividend, n, first, checked_from)) {
            return found;
        }
        // The exact lanes stopped at checked_from or past it: it lies far below n.
        return search_blocks<Checked, checked_turns>(Checked::dividend(n), n, first, until);
    }
};

// The smallest divisor of n, searched in a Kind of blocks (Blocks or
// CheckedBlocks).
template <class Kind>
std::int32_t smallest_divisor_of(std::int32_t n) {
    std::int32_t first = 2;
    if (const std::int32_t found = Kind::search(n, first, n)) {
        return found;
    }
    return scalar::smallest_divisor_from(n, first);  // less than a block left
}

// The smallest divisor of n from the kind of blocks it is searched in: Below
// below 2^24, FromFloatLimit from there on.
template <class Below, class FromFloatLimit>
std::int32_t smallest_divisor_in_blocks(std::int32_t n) {
    return n < float_exact_below ? smallest_divisor_of<Below>(n) : smallest_divisor_of<FromFloatLimit>(n);
}

}  // namespace
}  // namespace primes
