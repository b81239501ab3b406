// The prime test in AVX2 lanes: 8 floats or 4 doubles a block. Compiled with
// -mavx2 -mfma; the program calls it only where the processor has both.

#include <immintrin.h>

#include <cstdint>

#include "block_search.hpp"
#include "divisor_variants.hpp"

namespace primes::avx2 {
namespace {

constexpr int nearest = _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC;

struct FloatLanes {
    using Float = float;
    using Vec = __m256;
    using Hits = __m256;  // all ones in the lanes that hold
    static Hits either(Hits a, Hits b) { return _mm256_or_ps(a, b); }
    static unsigned bits(Hits hits) { return static_cast<unsigned>(_mm256_movemask_ps(hits)); }
    static constexpr int width = 8;
    static Vec load(const float* lanes) { return _mm256_loadu_ps(lanes); }
    static Vec splat(float x) { return _mm256_set1_ps(x); }
    static Vec add(Vec a, Vec b) { return _mm256_add_ps(a, b); }
    static Hits divides(Vec n, Vec d) {
        const Vec q = _mm256_div_ps(n, d);
        return _mm256_cmp_ps(q, _mm256_round_ps(q, nearest), _CMP_EQ_OQ);
    }

    // r = 1/d to 1.5 * 2^-12, and one Newton step leaves 2.25 * 2^-24, plus
    // two roundings of 2^-24; n * r adds one more, so n * r is within
    // 4.25 * 2^-24 * n/d of n/d. From d >= 16 on, a whole n/d < 2^24 / 16 =
    // 2^20, so n * r lies within 0.27 of it and rounds to it.
    static constexpr int reciprocal_exact_from = 16;
    static Hits divides_by_reciprocal(Vec n, Vec d) {
        Vec r = _mm256_rcp_ps(d);
        r = _mm256_fmadd_ps(r, _mm256_fnmadd_ps(d, r, _mm256_set1_ps(1.0F)), r);
        const Vec q = _mm256_round_ps(_mm256_mul_ps(n, r), nearest);
        const Vec remainder = _mm256_fnmadd_ps(q, d, n);
        return _mm256_cmp_ps(remainder, _mm256_setzero_ps(), _CMP_EQ_OQ);
    }

    // The estimate alone: r = 1/d to 1.5 * 2^-12. While the quotient n/d <
    // 2^10, n * r lies within 2^10 * 1.5 * 2^-12 = 0.375 of it, plus a
    // rounding below 2^-13, and rounds to it.
    static constexpr std::int32_t estimate_exact_below = 1 << 10;
    static Hits divides_by_estimate(Vec n, Vec d) {
        const Vec q = _mm256_round_ps(_mm256_mul_ps(n, _mm256_rcp_ps(d)), nearest);
        return _mm256_cmp_ps(_mm256_fnmadd_ps(q, d, n), _mm256_setzero_ps(), _CMP_EQ_OQ);
    }
};

struct DoubleLanes {
    using Float = double;
    using Vec = __m256d;
    using Hits = __m256d;  // all ones in the lanes that hold
    static Hits either(Hits a, Hits b) { return _mm256_or_pd(a, b); }
    static unsigned bits(Hits hits) { return static_cast<unsigned>(_mm256_movemask_pd(hits)); }
    static constexpr int width = 4;
    static Vec load(const double* lanes) { return _mm256_loadu_pd(lanes); }
    static Vec splat(double x) { return _mm256_set1_pd(x); }
    static Vec add(Vec a, Vec b) { return _mm256_add_pd(a, b); }
    static Hits divides(Vec n, Vec d) {
        const Vec q = _mm256_div_pd(n, d);
        return _mm256_cmp_pd(q, _mm256_round_pd(q, nearest), _CMP_EQ_OQ);
    }

    // AVX2 has a reciprocal in float only: r = 1/d to below 2^-11.4, the
    // conversions included. Two Newton steps leave 2^-45.5, so for every d,
    // n * r lies within 2^30 * 2^-45.5 + 2^-23 of a whole n/d and rounds to it.
    static constexpr int reciprocal_exact_from = 2;
    static Hits divides_by_reciprocal(Vec n, Vec d) {
        const Vec one = _mm256_set1_pd(1.0);
        Vec r = _mm256_cvtps_pd(_mm_rcp_ps(_mm256_cvtpd_ps(d)));
        r = _mm256_fmadd_pd(r, _mm256_fnmadd_pd(d, r, one), r);
        r = _mm256_fmadd_pd(r, _mm256_fnmadd_pd(d, r, one), r);
        const Vec q = _mm256_round_pd(_mm256_mul_pd(n, r), nearest);
        const Vec remainder = _mm256_fnmadd_pd(q, d, n);
        return _mm256_cmp_pd(remainder, _mm256_setzero_pd(), _CMP_EQ_OQ);
    }

    // The float estimate alone: d rounded to float (2^-24) and r = 1/d to
    // 1.5 * 2^-12. While the quotient n/d < 2^10, n * r lies within 0.376 of
    // it and rounds to it.
    static constexpr std::int32_t estimate_exact_below = 1 << 10;
    static Hits divides_by_estimate(Vec n, Vec d) {
        const Vec r = _mm256_cvtps_pd(_mm_rcp_ps(_mm256_cvtpd_ps(d)));
        const Vec q = _mm256_round_pd(_mm256_mul_pd(n, r), nearest);
        return _mm256_cmp_pd(_mm256_fnmadd_pd(q, d, n), _mm256_setzero_pd(), _CMP_EQ_OQ);
    }
};

}  // namespace

// Blocks a turn: the first turns divided and refined as measured fastest on
// AMD Zen 5; from where the estimate alone is exact, divided and estimated as
// measured fastest on AMD Zen 4 (EPYC, family 25, model 17).
std::int32_t smallest_divisor(std::int32_t n) {
    if (n < float_lanes_exact_below) {
        return smallest_divisor_in_blocks<FloatLanes, Turns{2, 1, 2, 2}>(n);
    }
    return smallest_divisor_in_blocks<DoubleLanes, Turns{2, 1, 2, 2}>(n);
}

}  // namespace primes::avx2
