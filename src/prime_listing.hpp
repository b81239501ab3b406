#pragma once

// A listing in the lanes: the numbers of a range searched alone or two at a
// time, and why the primes still come out in ascending order. Each instruction
// set's file includes this beside divisor_search.hpp, whose kinds of blocks it
// searches the numbers in; as there, everything here has internal linkage.

#include <algorithm>
#include <cstdint>

#include "divisor_search.hpp"
#include "divisor_variants.hpp"
#include "primes.hpp"

namespace primes {
namespace {

// Listing the primes, two numbers share the turns of their late lanes once
// the estimate is exact for both: each block of divisors, and its estimate,
// serves the two. Each number is still tried against 2, 3, 4, ... in turn up to
// its first divisor, and the primes are listed in ascending order: the lead is
// the smaller of the two, and its partner, a larger number, ends first only if
// it is composite.
template <class Kind>
struct Candidate {
    using Lanes = typename Kind::Late;
    std::int32_t n;
    typename Lanes::Dividend dividend = Lanes::dividend(n);
    std::int32_t first = 2;  // every divisor below it has been tried
    std::int32_t found = 0;  // its smallest divisor, once found

    // Where the estimate is exact for every quotient left.
    static std::int32_t pair_from(std::int32_t n) {
        return static_cast<std::int32_t>(n / Lanes::estimate_exact_below + 1);
    }
};

// Searched alone from 2 on, as far as `until` at least: true once its smallest
// divisor is found, false with c.first at until or past it.
template <class Kind>
bool found_from_two_to(Candidate<Kind>& c, std::int32_t until) {
    c.found = Kind::search(c.n, c.first, until);
    if (c.found == 0 && c.first < until) {
        c.found = scalar::smallest_divisor_from(c.n, c.first);  // less than a block was left
    }
    return c.found != 0;
}

// Blocks by division from c.first up to `to`, the last one ending there: true
// once c's smallest divisor is found. A last block that starts before c.first
// tries some divisors again, and they do not divide.
template <class Kind>
bool found_on_the_way_to(Candidate<Kind>& c, std::int32_t to) {
    using Lanes = typename Kind::Late;
    while (c.first < to) {
        const std::int32_t block = std::min(c.first, to - Lanes::width);
        if (const unsigned found = Lanes::bits(Lanes::divides(c.dividend, Lanes::block_from(block)))) {
            c.found = block + __builtin_ctz(found);
            return true;
        }
        c.first = block + Lanes::width;
    }
    return false;
}

// The blocks of a turn that a lead and its partner share: the Kind's turns for
// two numbers, or where it sets none (0 and 0), those for one.
template <class Kind>
struct PairedTurn {
    static constexpr Turns turns = Kind::late_turns;
    static constexpr bool as_for_one = turns.paired_estimated == 0;
    static constexpr int divided = as_for_one ? turns.late_divided : turns.paired_divided;
    static constexpr int estimated = as_for_one ? turns.estimated : turns.paired_estimated;
    static constexpr int blocks = divided + estimated;
};

// The late turns of a lead and its partner together, from the first they
// share: true once either's smallest divisor is found, false where less than a
// turn is left before the lead's n.
template <class Kind>
bool found_in_pair(Candidate<Kind>& lead, Candidate<Kind>& partner) {
    using Lanes = typename Kind::Late;
    constexpr int divided = PairedTurn<Kind>::divided;
    constexpr int estimated = PairedTurn<Kind>::estimated;
    constexpr int blocks = PairedTurn<Kind>::blocks;
    static_assert(estimated > 0, "a pair shares the estimate");
    while (turn_with_a_divisor<Lanes, divided, 0, estimated>(lead.n, lead.first, lead.n, lead.dividend,
                                                             partner.dividend)) {
        partner.first = lead.first;
        lead.found = first_divisor_in_turn<Lanes, blocks>(lead.dividend, lead.first);
        partner.found = first_divisor_in_turn<Lanes, blocks>(partner.dividend, partner.first);
        if (lead.found != 0 || partner.found != 0) {
            return true;
        }
        lead.first += blocks * Lanes::width;  // not reached: a lane holds only where a divisor is
    }
    partner.first = lead.first;
    return false;
}

// The rest of c's divisors alone.
template <class Kind>
void finish_alone(Candidate<Kind>& c) {
    c.found = search_blocks<typename Kind::Late, Kind::late_turns>(c.dividend, c.n, c.first, c.n);
    if (c.found == 0) {
        c.found = scalar::smallest_divisor_from(c.n, c.first);  // less than a block left
    }
}

// Where a lead starts to take partners: from Lanes::pairs_from where the Lanes
// sets it, else from 2^12. A partner is searched alone (Kind::search) until the
// lead's first, at most half the lead's n, or until where its own estimate is
// exact, n / Lanes::estimate_exact_below + 1, whichever is later; its last turn
// may reach up to Kind::longest_turn divisors further. That stays below its own
// n, as primes_in_pairs asserts, so it cannot be found prime before the lead
// ends.
template <class Lanes>
constexpr std::int32_t first_with_partners() {
    if constexpr (requires { Lanes::pairs_from; }) {
        return Lanes::pairs_from;
    } else {
        return 1 << 12;
    }
}

// Calls on_prime for every prime in [first, last], in ascending order, as it
// is found, all of them searched in one Kind of blocks; false once on_prime has
// asked for no more.
template <class Kind>
bool primes_in_pairs(std::int32_t first, std::int32_t last, PrimeSink on_prime) {
    using Number = Candidate<Kind>;
    using Lanes = typename Kind::Late;
    constexpr std::int32_t pairs_from = first_with_partners<Lanes>();
    // Checked for the first partner, whose n is the least: for any larger n,
    // n / 2 and n / estimate_exact_below grow slower than n.
    constexpr std::int32_t reach = Kind::longest_turn;
    static_assert(pairs_from / 2 + reach < pairs_from &&
                      pairs_from / Lanes::estimate_exact_below + 1 + reach < pairs_from,
                  "a partner's search alone ends below its n");
    std::int64_t next = first;  // the next number taken up: 64 bits, as last may be 2^31 - 1
    Number lead{0};
    bool leading = false;  // whether lead is a number still searched
    const auto listed = [&on_prime](const Number& c) {
        return c.found != c.n || on_prime.take(on_prime.context, c.n);
    };

    while (leading || next <= last) {
        if (!leading) {
            lead = Number{static_cast<std::int32_t>(next++)};
            if (lead.n < pairs_from) {
                lead.found = smallest_divisor_of<Kind>(lead.n);
            }
            if (lead.found != 0 || found_from_two_to(lead, Number::pair_from(lead.n))) {
                if (!listed(lead)) {
                    return false;
                }
                continue;
            }
            leading = true;
        }
        // A partner pays while the lead has more than half its divisors left.
        if (lead.first > lead.n / 2 || next > last) {
            finish_alone(lead);
            leading = false;
            if (!listed(lead)) {
                return false;
            }
            continue;
        }
        Number partner{static_cast<std::int32_t>(next++)};
        if (found_from_two_to(partner, std::max(Number::pair_from(partner.n), lead.first))) {
            continue;  // composite
        }
        if (!found_on_the_way_to(lead, partner.first) && !found_in_pair(lead, partner)) {
            finish_alone(lead);  // less than a turn was left before the lead's n
        }
        if (lead.found != 0) {
            if (!listed(lead)) {
                return false;
            }
            lead = partner;  // at its own first, or ended with the lead
            leading = partner.found == 0;
        }
        // Else the partner ended below the lead's n: composite.
    }
    return true;
}

// In pairs, unless the Kind's turns take no partner (paired_estimated < 0).
template <class Kind>
bool primes_in(std::int32_t first, std::int32_t last, PrimeSink on_prime) {
    if constexpr (Kind::late_turns.paired_estimated < 0) {
        return primes_one_at_a_time(first, last, on_prime,
                                    [](std::int32_t n) { return smallest_divisor_of<Kind>(n); });
    } else {
        return primes_in_pairs<Kind>(first, last, on_prime);
    }
}

// The primes in [first, last] from the kind of blocks each is searched in:
// Below for those below 2^24, FromFloatLimit for the rest.
template <class Below, class FromFloatLimit>
void primes_in_blocks(std::int32_t first, std::int32_t last, PrimeSink on_prime) {
    if (first < float_exact_below &&
        !primes_in<Below>(first, std::min(last, float_exact_below - 1), on_prime)) {
        return;
    }
    if (last >= float_exact_below) {
        primes_in<FromFloatLimit>(std::max(first, float_exact_below), last, on_prime);
    }
}

}  // namespace
}  // namespace primes
