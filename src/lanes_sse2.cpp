// The prime test in SSE2 lanes: 4 floats or 2 doubles a block. SSE2 is the
// floor of x86-64, and of this program on 32-bit Windows.

#include <emmintrin.h>

#include <cstdint>

#include "divisor_search.hpp"
#include "divisor_variants.hpp"
#include "prime_listing.hpp"

namespace primes::sse2 {
namespace {

// A constant the compiler may not see through, in eight registers: left to
// itself, it adds -c from a register of its own where x - c subtracts c, and
// in eight registers that second register pushes a number's broadcast out to
// the stack, read back every turn.
template <class Vec>
inline Vec opaque(Vec c) {
#if defined(PRIMES_IN_EIGHT_VECTOR_REGISTERS)
    asm("" : "+x"(c));
#endif
    return c;
}

// SSE2 has no rounding instruction. Adding 2^23 (2^52 in double) to 0 <= q <
// 2^23 rounds q to an integer, and subtracting it again is exact: the round trip
// leaves q as it is exactly when q is whole. Without -ffast-math the compiler
// keeps both steps.
struct FloatLanes {
    using Vec = __m128;
    using Divisors = Vec;
    using Dividend = Vec;
    using Hits = __m128;  // all ones in the lanes that hold
    static Hits either(Hits a, Hits b) { return _mm_or_ps(a, b); }
    static unsigned bits(Hits hits) { return static_cast<unsigned>(_mm_movemask_ps(hits)); }
    static constexpr int width = 4;
    static constexpr std::int64_t exact_below = std::int64_t{1} << 24;
    static Dividend dividend(std::int32_t n) { return _mm_set1_ps(static_cast<float>(n)); }
    static Divisors block_from(std::int32_t first) {
        return _mm_add_ps(_mm_set1_ps(static_cast<float>(first)), _mm_setr_ps(0, 1, 2, 3));
    }
    static Divisors step(std::int32_t s) { return _mm_set1_ps(static_cast<float>(s)); }
    static Divisors add(Divisors a, Divisors b) { return _mm_add_ps(a, b); }
    static Hits divides(Vec n, Vec d) {
        const Vec to_whole = opaque(_mm_set1_ps(0x1p23F));
        const Vec q = _mm_div_ps(n, d);
        const Vec whole = _mm_sub_ps(_mm_add_ps(q, to_whole), to_whole);
        return _mm_cmpeq_ps(q, whole);
    }

    // The estimate alone: r = 1/d to 1.5 * 2^-12. While the quotient n/d <
    // 2^10, n * r lies within 0.375 of it, plus a rounding, and rounds to q.
    // Without a fused multiply-add, q * d rounded is compared with n: a whole
    // q * d below 2^24 is exact, and one above rounds to at least 2^24 > n.
    static constexpr std::int64_t estimate_exact_below = 1 << 10;
    static Hits divides_by_estimate(Vec n, Vec d) {
        const Vec to_whole = opaque(_mm_set1_ps(0x1p23F));
        const Vec q = _mm_sub_ps(_mm_add_ps(_mm_mul_ps(n, _mm_rcp_ps(d)), to_whole), to_whole);
        return _mm_cmpeq_ps(_mm_mul_ps(q, d), n);
    }
};

struct DoubleLanes {
    using Vec = __m128d;
    using Divisors = Vec;
    using Dividend = Vec;
    using Hits = __m128d;  // all ones in the lanes that hold
    static Hits either(Hits a, Hits b) { return _mm_or_pd(a, b); }
    static unsigned bits(Hits hits) { return static_cast<unsigned>(_mm_movemask_pd(hits)); }
    static constexpr int width = 2;
    // In eight registers the turns of two blocks, for two numbers and the first
    // ones for one, carry both; the float lanes' turn for two would spill.
    static constexpr int carried_in_eight_registers = 2;
    static constexpr std::int64_t exact_below = std::int64_t{1} << 31;
    static Dividend dividend(std::int32_t n) { return _mm_set1_pd(n); }
    static Divisors block_from(std::int32_t first) {
        return _mm_add_pd(_mm_set1_pd(first), _mm_setr_pd(0, 1));
    }
    static Divisors step(std::int32_t s) { return _mm_set1_pd(s); }
    static Divisors add(Divisors a, Divisors b) { return _mm_add_pd(a, b); }
    static Hits divides(Vec n, Vec d) {
        const Vec to_whole = opaque(_mm_set1_pd(0x1p52));
        const Vec q = _mm_div_pd(n, d);
        const Vec whole = _mm_sub_pd(_mm_add_pd(q, to_whole), to_whole);
        return _mm_cmpeq_pd(q, whole);
    }

    // The float estimate alone: d rounded to float (2^-24) and r = 1/d to
    // 1.5 * 2^-12. While the quotient n/d < 2^10, n * r lies within 0.376 of
    // it and rounds to q; q * d < 2^41 is exact in double.
    static constexpr std::int64_t estimate_exact_below = 1 << 10;
    static Hits divides_by_estimate(Vec n, Vec d) {
        const Vec to_whole = opaque(_mm_set1_pd(0x1p52));
        const Vec r = _mm_cvtps_pd(_mm_rcp_ps(_mm_cvtpd_ps(d)));
        const Vec q = _mm_sub_pd(_mm_add_pd(_mm_mul_pd(n, r), to_whole), to_whole);
        return _mm_cmpeq_pd(_mm_mul_pd(q, d), n);
    }
};

}  // namespace

// Blocks a turn: divided, then from where the estimate alone is exact, divided
// and estimated, as measured fastest on AMD Zen 4 (EPYC, family 25, model 17);
// for two numbers at once, one divided and two estimated, as measured fastest
// on Zen 5 (family 26, model 2). In eight registers, where a turn keeps one
// block and takes the rest from memory (divisor_search.hpp), two numbers share
// two estimated blocks below 2^24 and one divided and one estimated from 2^24
// on: the 32-bit build's fastest turns for two on Zen 5.
constexpr Turns turns{2, 0, 2, 2, 1, 2};
constexpr Turns float_turns = eight_vector_registers ? Turns{2, 0, 2, 2, 0, 2} : turns;
constexpr Turns double_turns = eight_vector_registers ? Turns{2, 0, 2, 2, 1, 1} : turns;

using BelowFloatLimit = Blocks<FloatLanes, float_turns>;
using FromFloatLimit = Blocks<DoubleLanes, double_turns>;

std::int32_t smallest_divisor(std::int32_t n) {
    return smallest_divisor_in_blocks<BelowFloatLimit, FromFloatLimit>(n);
}
void primes_between(std::int32_t first, std::int32_t last, PrimeSink sink) {
    primes_in_blocks<BelowFloatLimit, FromFloatLimit>(first, last, sink);
}

}  // namespace primes::sse2
