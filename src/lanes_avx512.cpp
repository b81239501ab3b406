// The prime test in AVX-512 lanes: 16 floats or 8 doubles a block. Compiled
// with -mavx512f; the program calls it only where the processor has AVX-512.

#include <immintrin.h>

#include <cstdint>
#include <type_traits>

#include "divisor_search.hpp"
#include "divisor_variants.hpp"
#include "prime_listing.hpp"

namespace primes::avx512 {
namespace {

constexpr int nearest = _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC;
// The zero-masked forms with every lane on are the plain instructions; g++ 12
// warns of an uninitialized source in the headers' plain forms.
constexpr __mmask16 all16 = 0xFFFF;
constexpr __mmask8 all8 = 0xFF;

// The estimate of 1/d to 2^-14, refined by one Newton step: 2^-28 plus a
// rounding of 2^-24 in float, of 2^-53 in double.
__m512 refined_reciprocal(__m512 d) {
    const __m512 r = _mm512_maskz_rcp14_ps(all16, d);
    return _mm512_fmadd_ps(r, _mm512_fnmadd_ps(d, r, _mm512_set1_ps(1.0F)), r);
}

// Below 2^24, n and d are exact in float. q = round(n * r) is whole, and the
// product q * d rounded is n exactly when q * d = n: a product below 2^24 is
// exact, and one above rounds to 2^24 or more, past n. A q that is not n / d
// could only miss a divisor.
template <Rounding rounding>
struct FloatLanes {
    using Divisors = __m512;
    using Dividend = __m512;
    using Hits = __mmask16;  // bit k set where lane k holds
    static constexpr int width = 16;
    static constexpr std::int64_t exact_below = std::int64_t{1} << 24;
    static Hits either(Hits a, Hits b) { return static_cast<Hits>(a | b); }
    static unsigned bits(Hits hits) { return hits; }
    static Dividend dividend(std::int32_t n) { return _mm512_set1_ps(static_cast<float>(n)); }
    static Divisors block_from(std::int32_t first) {
        return _mm512_add_ps(_mm512_set1_ps(static_cast<float>(first)),
                             _mm512_setr_ps(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
    }
    static Divisors step(std::int32_t s) { return _mm512_set1_ps(static_cast<float>(s)); }
    static Divisors add(Divisors a, Divisors b) { return _mm512_add_ps(a, b); }

    // The quotient q = n / d is correctly rounded, so it is off by less than
    // n / d * 2^-24 < 1 / d, and a quotient that is not whole lies at least
    // 1 / d from every integer: q is whole exactly when d divides n.
    static Hits divides(Dividend n, Divisors d) {
        const __m512 q = _mm512_div_ps(n, d);
        return _mm512_cmp_ps_mask(q, _mm512_maskz_roundscale_ps(all16, q, nearest), _CMP_EQ_OQ);
    }
    template <Rounding how>
    static Hits quotient_times_d_is_n(Dividend n, Divisors d, __m512 r) {
        __m512 q;
        if constexpr (how == Rounding::fused) {
            q = _mm512_sub_ps(_mm512_fmadd_ps(n, r, _mm512_set1_ps(to_whole)), _mm512_set1_ps(to_whole));
        } else {
            q = _mm512_maskz_roundscale_ps(all16, _mm512_mul_ps(n, r), nearest);
        }
        return _mm512_cmp_ps_mask(_mm512_mul_ps(q, d), n, _CMP_EQ_OQ);
    }

    // n * r is within (2^-28 + 2^-23) * n/d of n/d: below 0.26 while n/d < 2^21.
    static constexpr std::int64_t reciprocal_exact_below = 1 << 21;
    static Hits divides_by_reciprocal(Dividend n, Divisors d) {
        return quotient_times_d_is_n<Rounding::separate>(n, d, refined_reciprocal(d));
    }

    // n * r is within 2^-14 * n/d of n/d, plus a rounding: below 0.26 while
    // n/d < 2^12.
    static constexpr std::int64_t estimate_exact_below = 1 << 12;
    static Hits divides_by_estimate(Dividend n, Divisors d) {
        return quotient_times_d_is_n<rounding>(n, d, _mm512_maskz_rcp14_ps(all16, d));
    }
};

// From 2^24 on, n and d rounded to float are each within 2^-24 of themselves,
// relatively, and the rounded quotient q is checked in integers: d divides n
// exactly when the 32-bit product q * d is n. It cannot meet n by wrapping
// round. Before its rounding the quotient, n * r or n / d in float, lies within
// e * n/d of n/d, where e is the relative error of the kinds below, at most the
// estimate's 2^-14 + 3 * 2^-24 < 2^-13; q lies within 1/2 of it. So
// |q * d - n| <= e * n + d / 2 < 2^18 + 2^30 < 2^32, as d <= n < 2^31: a q * d
// that is not n differs from it modulo 2^32 too.
// Where d divides n, q is n / d while the quotient is below each kind's limit.
// (AVX-512 tuned for Intel takes these lanes below 2^24 too, where n and d are
// exact.)
template <Rounding rounding>
struct CheckedLanes {
    using Divisors = __m512i;
    struct Dividend {
        __m512 rounded;
        __m512i whole;
    };
    using Hits = __mmask16;  // bit k set where lane k holds
    static constexpr int width = 16;
    static Hits either(Hits a, Hits b) { return static_cast<Hits>(a | b); }
    static unsigned bits(Hits hits) { return hits; }
    static Dividend dividend(std::int32_t n) {
        return {_mm512_set1_ps(static_cast<float>(n)), _mm512_set1_epi32(n)};
    }
    static Divisors block_from(std::int32_t first) {
        return _mm512_add_epi32(_mm512_set1_epi32(first),
                                _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
    }
    static Divisors step(std::int32_t s) { return _mm512_set1_epi32(s); }
    static Divisors add(Divisors a, Divisors b) { return _mm512_add_epi32(a, b); }
    static Hits product_is_n(const Dividend& n, Divisors d, __m512i q) {
        return _mm512_cmpeq_epi32_mask(_mm512_mullo_epi32(q, d), n.whole);
    }
    static Hits product_is_n(const Dividend& n, Divisors d, __m512 whole_q) {
        const __m512i q = _mm512_sub_epi32(_mm512_castps_si512(whole_q), _mm512_set1_epi32(to_whole_bits));
        return product_is_n(n, d, q);
    }
    template <Rounding how>
    static Hits quotient_times_d_is_n(const Dividend& n, Divisors d, __m512 r) {
        if constexpr (how == Rounding::fused) {
            return product_is_n(n, d, _mm512_fmadd_ps(n.rounded, r, _mm512_set1_ps(to_whole)));
        } else {
            return product_is_n(n, d,
                                _mm512_maskz_cvt_roundps_epi32(all16, _mm512_mul_ps(n.rounded, r), nearest));
        }
    }

    // Every kind below is exact while n/d < 2^20: the lanes take d > n / 2^20.
    static constexpr std::int64_t exact_below = 1 << 20;

    // The quotient adds one rounding: within 3 * 2^-24 * n/d, below 0.19.
    static Hits divides(const Dividend& n, Divisors d) {
        const __m512 q = _mm512_div_ps(n.rounded, _mm512_maskz_cvtepi32_ps(all16, d));
        return product_is_n(n, d, _mm512_maskz_cvt_roundps_epi32(all16, q, nearest));
    }

    // r is within 2^-28 + 2^-24 of 1 / float(d), and n * r adds a rounding:
    // within 4.07 * 2^-24 * n/d, below 0.26.
    static constexpr std::int64_t reciprocal_exact_below = exact_below;
    static Hits divides_by_reciprocal(const Dividend& n, Divisors d) {
        return quotient_times_d_is_n<Rounding::separate>(
            n, d, refined_reciprocal(_mm512_maskz_cvtepi32_ps(all16, d)));
    }

    // n * r within (2^-14 + 3 * 2^-24) * n/d: below 0.26 while n/d < 2^12.
    static constexpr std::int64_t estimate_exact_below = 1 << 12;
    static Hits divides_by_estimate(const Dividend& n, Divisors d) {
        return quotient_times_d_is_n<rounding>(
            n, d, _mm512_maskz_rcp14_ps(all16, _mm512_maskz_cvtepi32_ps(all16, d)));
    }
};

// The small divisors from 2^24 on, whose quotients are too large for float.
struct DoubleLanes {
    using Divisors = __m512d;
    using Dividend = __m512d;
    using Hits = __mmask8;  // bit k set where lane k holds
    static constexpr int width = 8;
    static constexpr std::int64_t exact_below = std::int64_t{1} << 31;
    static Hits either(Hits a, Hits b) { return static_cast<Hits>(a | b); }
    static unsigned bits(Hits hits) { return hits; }
    static Dividend dividend(std::int32_t n) { return _mm512_set1_pd(n); }
    static Divisors block_from(std::int32_t first) {
        return _mm512_add_pd(_mm512_set1_pd(first), _mm512_setr_pd(0, 1, 2, 3, 4, 5, 6, 7));
    }
    static Divisors step(std::int32_t s) { return _mm512_set1_pd(s); }
    static Divisors add(Divisors a, Divisors b) { return _mm512_add_pd(a, b); }

    // Exact as in float: n and d are exact in double, and n/d < 2^31 < 2^53.
    static Hits divides(Dividend n, Divisors d) {
        const __m512d q = _mm512_div_pd(n, d);
        return _mm512_cmp_pd_mask(q, _mm512_maskz_roundscale_pd(all8, q, nearest), _CMP_EQ_OQ);
    }

    // r is within 2^-28 of 1/d, plus roundings of 2^-53: n * r within 0.25 of
    // a whole n/d below 2^26, and the remainder in one rounding, as in float.
    static constexpr std::int64_t reciprocal_exact_below = 1 << 26;
    static Hits divides_by_reciprocal(Dividend n, Divisors d) {
        __m512d r = _mm512_maskz_rcp14_pd(all8, d);
        r = _mm512_fmadd_pd(r, _mm512_fnmadd_pd(d, r, _mm512_set1_pd(1.0)), r);
        const __m512d q = _mm512_maskz_roundscale_pd(all8, _mm512_mul_pd(n, r), nearest);
        return _mm512_cmp_pd_mask(_mm512_fnmadd_pd(q, d, n), _mm512_setzero_pd(), _CMP_EQ_OQ);
    }
};

// Blocks a turn, in both builds: eight registers keep a turn's one block and
// take the rest from memory (divisor_search.hpp).
constexpr Turns double_turns{2, 3};

// The kinds of blocks below 2^24 and from it on.
template <Mix mix>
using FromFloatLimit =
    CheckedBlocks<DoubleLanes, double_turns, CheckedLanes<mix.rounding>, mix.checked_turns>;
template <Mix mix>
using BelowFloatLimit = std::conditional_t<mix.checked_below_float, FromFloatLimit<mix>,
                                           Blocks<FloatLanes<mix.rounding>, mix.float_turns>>;

}  // namespace

// The turns, as measured fastest, for one number and for two; the 32-bit build
// takes the same, but for two numbers' checked turns with the rounding in the
// multiply-add: three blocks there, as modelled fastest on Zen 4 and as fast
// as four on Sapphire Rapids.
constexpr Turns checked_turns{1, 1, 0, 6, 0, 4};
constexpr Turns fused_checked_turns = eight_vector_registers ? Turns{1, 1, 0, 6, 0, 3} : checked_turns;
constexpr Turns float_turns{1, 1, 1, 2, 0, 4};

// As measured fastest on AMD Zen 5 (EPYC, family 26, model 2) and modelled
// on Zen 4: the product rounded on its own, and the float lanes below 2^24.
constexpr Mix others{Rounding::separate, false, float_turns, checked_turns};

// As modelled fastest on Intel's cores, where the reciprocal, the rounding
// and the compares share two ports: the rounding in the multiply-add, and the
// checked lanes across the whole range; in 32-bit, the float lanes below 2^24,
// as measured faster there (Zen 5): each checked block takes a conversion
// more, and its rounding two constants more, where registers are short.
constexpr Mix intel{Rounding::fused, !eight_vector_registers, float_turns, fused_checked_turns};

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

}  // namespace primes::avx512
