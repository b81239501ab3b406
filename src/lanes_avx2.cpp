// The prime test in AVX2 lanes: 8 floats or 4 doubles a block. Compiled with
// -mavx2 -mfma; the program calls it only where the processor has both.

#include <immintrin.h>

#include <cstdint>

#include "divisor_search.hpp"
#include "divisor_variants.hpp"
#include "prime_listing.hpp"

namespace primes::avx2 {
namespace {

constexpr int nearest = _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC;

// In eight registers, a turn of up to two blocks of the float or the checked
// lanes carries each block, as the 64-bit build does: for two numbers, the two
// blocks, the two broadcasts and a quotient for each block and number fill the
// eight, and the step and the constants are read from memory. A third block
// carried spills (turns_off_the_stack). Measured on Zen 5, a turn that carries
// one block and makes the others from it runs its blocks one after the other,
// and the 64-bit build, made to take such turns, lists 5 to 10% slower.
constexpr int blocks_carried_in_eight = 2;

// The estimate of 1/d to 1.5 * 2^-12, refined by one Newton step: 2.25 * 2^-24
// plus a rounding of 2^-24.
__m256 refined_reciprocal(__m256 d) {
    const __m256 r = _mm256_rcp_ps(d);
    return _mm256_fmadd_ps(r, _mm256_fnmadd_ps(d, r, _mm256_set1_ps(1.0F)), r);
}

// Below 2^24, n and d are exact in float. q = round(n * r) is whole, and the
// product q * d rounded is n exactly when q * d = n: a product below 2^24 is
// exact, and one above rounds to 2^24 or more, past n. A q that is not n / d
// could only miss a divisor.
template <Rounding rounding>
struct FloatLanes {
    using Divisors = __m256;
    using Dividend = __m256;
    using Hits = __m256;  // all ones in the lanes that hold
    static constexpr int width = 8;
    static constexpr int carried_in_eight_registers = blocks_carried_in_eight;
    static constexpr std::int64_t exact_below = std::int64_t{1} << 24;
    static Hits either(Hits a, Hits b) { return _mm256_or_ps(a, b); }
    static unsigned bits(Hits hits) { return static_cast<unsigned>(_mm256_movemask_ps(hits)); }
    static Dividend dividend(std::int32_t n) { return _mm256_set1_ps(static_cast<float>(n)); }
    static Divisors block_from(std::int32_t first) {
        return _mm256_add_ps(_mm256_set1_ps(static_cast<float>(first)),
                             _mm256_setr_ps(0, 1, 2, 3, 4, 5, 6, 7));
    }
    static Divisors step(std::int32_t s) { return _mm256_set1_ps(static_cast<float>(s)); }
    static Divisors add(Divisors a, Divisors b) { return _mm256_add_ps(a, b); }

    // The quotient q = n / d is correctly rounded, so it is off by less than
    // n / d * 2^-24 < 1 / d, and a quotient that is not whole lies at least
    // 1 / d from every integer: q is whole exactly when d divides n.
    static Hits divides(Dividend n, Divisors d) {
        const __m256 q = _mm256_div_ps(n, d);
        return _mm256_cmp_ps(q, _mm256_round_ps(q, nearest), _CMP_EQ_OQ);
    }
    template <Rounding how>
    static Hits quotient_times_d_is_n(Dividend n, Divisors d, __m256 r) {
        __m256 q;
        if constexpr (how == Rounding::fused) {
            q = _mm256_sub_ps(_mm256_fmadd_ps(n, r, _mm256_set1_ps(to_whole)), _mm256_set1_ps(to_whole));
        } else {
            q = _mm256_round_ps(_mm256_mul_ps(n, r), nearest);
        }
        return _mm256_cmp_ps(_mm256_mul_ps(q, d), n, _CMP_EQ_OQ);
    }

    // n * r is within 4.25 * 2^-24 * n/d of n/d: below 0.27 while n/d < 2^20.
    static constexpr std::int64_t reciprocal_exact_below = 1 << 20;
    static Hits divides_by_reciprocal(Dividend n, Divisors d) {
        return quotient_times_d_is_n<Rounding::separate>(n, d, refined_reciprocal(d));
    }

    // n * r is within 1.5 * 2^-12 * n/d of n/d, plus a rounding: below 0.38
    // while n/d < 2^10.
    static constexpr std::int64_t estimate_exact_below = 1 << 10;
    static Hits divides_by_estimate(Dividend n, Divisors d) {
        return quotient_times_d_is_n<rounding>(n, d, _mm256_rcp_ps(d));
    }
};

// From 2^24 on, n and d rounded to float are each within 2^-24 of themselves,
// relatively, and the rounded quotient q is checked in integers: d divides n
// exactly when the 32-bit product q * d is n. It cannot meet n by wrapping
// round. Before its rounding the quotient, n * r or n / d in float, lies within
// e * n/d of n/d, where e is the relative error of the kinds below, at most the
// estimate's 1.5 * 2^-12 + 3 * 2^-24 < 2^-11; q lies within 1/2 of it. So
// |q * d - n| <= e * n + d / 2 < 2^20 + 2^30 < 2^32, as d <= n < 2^31: a q * d
// that is not n differs from it modulo 2^32 too.
// Where d divides n, q is n / d while the quotient is below each kind's limit.
template <Rounding rounding>
struct CheckedLanes {
    using Divisors = __m256i;
    struct Dividend {
        __m256 rounded;
        __m256i whole;
    };
    using Hits = __m256i;  // all ones in the lanes that hold
    static constexpr int width = 8;
    static constexpr int carried_in_eight_registers = blocks_carried_in_eight;
    static Hits either(Hits a, Hits b) { return _mm256_or_si256(a, b); }
    static unsigned bits(Hits hits) {
        return static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(hits)));
    }
    static Dividend dividend(std::int32_t n) {
        return {_mm256_set1_ps(static_cast<float>(n)), _mm256_set1_epi32(n)};
    }
    static Divisors block_from(std::int32_t first) {
        return _mm256_add_epi32(_mm256_set1_epi32(first), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    }
    static Divisors step(std::int32_t s) { return _mm256_set1_epi32(s); }
    static Divisors add(Divisors a, Divisors b) { return _mm256_add_epi32(a, b); }
    static Hits product_is_n(const Dividend& n, Divisors d, __m256i q) {
        return _mm256_cmpeq_epi32(_mm256_mullo_epi32(q, d), n.whole);
    }
    // The conversion rounds as the processor's rounding is set, to nearest,
    // which this program leaves as it is.
    template <Rounding how>
    static Hits quotient_times_d_is_n(const Dividend& n, Divisors d, __m256 r) {
        if constexpr (how == Rounding::fused) {
            const __m256 whole_q = _mm256_fmadd_ps(n.rounded, r, _mm256_set1_ps(to_whole));
            return product_is_n(
                n, d, _mm256_sub_epi32(_mm256_castps_si256(whole_q), _mm256_set1_epi32(to_whole_bits)));
        } else {
            return product_is_n(n, d, _mm256_cvtps_epi32(_mm256_mul_ps(n.rounded, r)));
        }
    }

    // Every kind below is exact while n/d < 2^20: the lanes take d > n / 2^20.
    static constexpr std::int64_t exact_below = 1 << 20;

    // The quotient adds one rounding: within 3 * 2^-24 * n/d, below 0.19.
    static Hits divides(const Dividend& n, Divisors d) {
        return product_is_n(n, d, _mm256_cvtps_epi32(_mm256_div_ps(n.rounded, _mm256_cvtepi32_ps(d))));
    }

    // r is within 3.25 * 2^-24 of 1 / float(d), and n * r adds a rounding:
    // within 6.25 * 2^-24 * n/d, below 0.4.
    static constexpr std::int64_t reciprocal_exact_below = exact_below;
    static Hits divides_by_reciprocal(const Dividend& n, Divisors d) {
        return quotient_times_d_is_n<Rounding::separate>(n, d, refined_reciprocal(_mm256_cvtepi32_ps(d)));
    }

    // n * r within (1.5 * 2^-12 + 3 * 2^-24) * n/d: below 0.38 while n/d < 2^10.
    static constexpr std::int64_t estimate_exact_below = 1 << 10;
    static Hits divides_by_estimate(const Dividend& n, Divisors d) {
        return quotient_times_d_is_n<rounding>(n, d, _mm256_rcp_ps(_mm256_cvtepi32_ps(d)));
    }
};

// The small divisors from 2^24 on, whose quotients are too large for float.
struct DoubleLanes {
    using Divisors = __m256d;
    using Dividend = __m256d;
    using Hits = __m256d;  // all ones in the lanes that hold
    static constexpr int width = 4;
    static constexpr std::int64_t exact_below = std::int64_t{1} << 31;
    static Hits either(Hits a, Hits b) { return _mm256_or_pd(a, b); }
    static unsigned bits(Hits hits) { return static_cast<unsigned>(_mm256_movemask_pd(hits)); }
    static Dividend dividend(std::int32_t n) { return _mm256_set1_pd(n); }
    static Divisors block_from(std::int32_t first) {
        return _mm256_add_pd(_mm256_set1_pd(first), _mm256_setr_pd(0, 1, 2, 3));
    }
    static Divisors step(std::int32_t s) { return _mm256_set1_pd(s); }
    static Divisors add(Divisors a, Divisors b) { return _mm256_add_pd(a, b); }

    // Exact as in float: n and d are exact in double, and n/d < 2^31 < 2^53.
    static Hits divides(Dividend n, Divisors d) {
        const __m256d q = _mm256_div_pd(n, d);
        return _mm256_cmp_pd(q, _mm256_round_pd(q, nearest), _CMP_EQ_OQ);
    }

    // AVX2 has a reciprocal in float only: r = 1/d to below 2^-11.4, the
    // conversions included. Two Newton steps leave 2^-45.5, so for every d,
    // n * r lies within 2^30 * 2^-45.5 + 2^-23 of a whole n/d and rounds to it;
    // the remainder in one rounding, as in float.
    static constexpr std::int64_t reciprocal_exact_below = std::int64_t{1} << 31;
    static Hits divides_by_reciprocal(Dividend n, Divisors d) {
        const __m256d one = _mm256_set1_pd(1.0);
        __m256d r = _mm256_cvtps_pd(_mm_rcp_ps(_mm256_cvtpd_ps(d)));
        r = _mm256_fmadd_pd(r, _mm256_fnmadd_pd(d, r, one), r);
        r = _mm256_fmadd_pd(r, _mm256_fnmadd_pd(d, r, one), r);
        const __m256d q = _mm256_round_pd(_mm256_mul_pd(n, r), nearest);
        return _mm256_cmp_pd(_mm256_fnmadd_pd(q, d, n), _mm256_setzero_pd(), _CMP_EQ_OQ);
    }
};

// Blocks a turn, in both builds: eight registers keep a turn's one block and
// take the rest from memory (divisor_search.hpp).
constexpr Turns double_turns{2, 1};

// The kinds of blocks below 2^24 and from it on.
template <Mix mix>
using FromFloatLimit =
    CheckedBlocks<DoubleLanes, double_turns, CheckedLanes<mix.rounding>, mix.checked_turns>;
template <Mix mix>
using BelowFloatLimit = Blocks<FloatLanes<mix.rounding>, mix.float_turns>;

}  // namespace

// As measured fastest on AMD Zen 5 (EPYC, family 26, model 2) and modelled
// on Zen 4: the product rounded on its own. For two numbers at once, four
// estimated blocks a turn below 2^24, and from 2^24 on three, as many as the
// sixteen registers hold. The 32-bit build takes two on both sides of 2^24,
// each block carried: its listing 0.96 and 0.98 of the 64-bit build's under
// wine on Zen 5, where four and three blocks made from one carried gave 0.90
// and 0.94.
constexpr Mix others{Rounding::separate, false, Turns{2, 1, 2, 2, 0, eight_vector_registers ? 2 : 4},
                     Turns{1, 1, 0, 4, 0, eight_vector_registers ? 2 : 3}};

// As modelled fastest on Intel's cores: the rounding in the multiply-add, and
// below 2^24 two estimated blocks a turn for two numbers at once (Skylake,
// Alder Lake), from 2^24 on three. The 32-bit build takes the same turns: its
// two blocks below 2^24 carried each, 1.00 of the 64-bit build's listing
// under wine on Zen 5 (0.96 with one carried); from 2^24 on three made from
// one carried, 0.95, where two carried each gave 0.89.
constexpr Mix intel{Rounding::fused, false, Turns{1, 1, 0, 4, 0, 2}, Turns{1, 1, 0, 4, 0, 3}};

std::int32_t smallest_divisor(std::int32_t n) {
    return smallest_divisor_in_blocks<BelowFloatLimit<others>, FromFloatLimit<others>>(n);
}
void primes_between(std::int32_t first, std::int32_t last, PrimeSink sink) {
    primes_in_blocks<BelowFloatLimit<others>, FromFloatLimit<others>>(first, last, sink);
}
std::int32_t smallest_divisor_on_intel(std::int32_t n) {
    return smallest_divisor_in_blocks<BelowFloatLimit<intel>, FromFloatLimit<intel>>(n);
}
void primes_between_on_intel(std::int32_t first, std::int32_t last, PrimeSink sink) {
    primes_in_blocks<BelowFloatLimit<intel>, FromFloatLimit<intel>>(first, last, sink);
}

}  // namespace primes::avx2
