// The prime test in AVX-512 lanes: 16 floats or 8 doubles a block. Compiled
// with -mavx512f; the program calls it only where the processor has AVX-512.

#include <immintrin.h>

#include <cstdint>

#include "block_search.hpp"
#include "divisor_variants.hpp"

namespace primes::avx512 {
namespace {

constexpr int nearest = _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC;
// The zero-masked forms with every lane on are the plain instructions; g++ 12
// warns of an uninitialized source in the headers' plain forms.
constexpr __mmask16 all16 = 0xFFFF;
constexpr __mmask8 all8 = 0xFF;

struct FloatLanes {
    using Float = float;
    using Vec = __m512;
    using Hits = __mmask16;  // bit k set where lane k holds
    static Hits either(Hits a, Hits b) { return static_cast<Hits>(a | b); }
    static unsigned bits(Hits hits) { return hits; }
    static constexpr int width = 16;
    static Vec load(const float* lanes) { return _mm512_loadu_ps(lanes); }
    static Vec splat(float x) { return _mm512_set1_ps(x); }
    static Vec add(Vec a, Vec b) { return _mm512_add_ps(a, b); }
    static Hits divides(Vec n, Vec d) {
        const Vec q = _mm512_div_ps(n, d);
        return _mm512_cmp_ps_mask(q, _mm512_maskz_roundscale_ps(all16, q, nearest), _CMP_EQ_OQ);
    }

    // r = 1/d to 2^-14, and one Newton step leaves a relative error of 2^-28
    // plus two roundings of 2^-24; n * r adds one more, so n * r is within
    // 2^-22.9 * n/d of n/d. From d >= 8 on, a whole n/d < 2^24 / 8 = 2^21, so
    // n * r lies within 0.27 of it and rounds to it.
    static constexpr int reciprocal_exact_from = 8;
    static Hits divides_by_reciprocal(Vec n, Vec d) {
        Vec r = _mm512_maskz_rcp14_ps(all16, d);
        r = _mm512_fmadd_ps(r, _mm512_fnmadd_ps(d, r, _mm512_set1_ps(1.0F)), r);
        const Vec q = _mm512_maskz_roundscale_ps(all16, _mm512_mul_ps(n, r), nearest);
        return _mm512_cmp_ps_mask(_mm512_fnmadd_ps(q, d, n), _mm512_setzero_ps(), _CMP_EQ_OQ);
    }

    // The estimate alone: r = 1/d to 2^-14. While the quotient n/d < 2^12,
    // n * r lies within 2^12 * 2^-14 = 0.25 of it, plus a rounding below
    // 2^-11, and rounds to it.
    static constexpr std::int32_t estimate_exact_below = 1 << 12;
    static Hits divides_by_estimate(Vec n, Vec d) {
        const Vec q =
            _mm512_maskz_roundscale_ps(all16, _mm512_mul_ps(n, _mm512_maskz_rcp14_ps(all16, d)), nearest);
        return _mm512_cmp_ps_mask(_mm512_fnmadd_ps(q, d, n), _mm512_setzero_ps(), _CMP_EQ_OQ);
    }
};

struct DoubleLanes {
    using Float = double;
    using Vec = __m512d;
    using Hits = __mmask8;  // bit k set where lane k holds
    static Hits either(Hits a, Hits b) { return static_cast<Hits>(a | b); }
    static unsigned bits(Hits hits) { return hits; }
    static constexpr int width = 8;
    static Vec load(const double* lanes) { return _mm512_loadu_pd(lanes); }
    static Vec splat(double x) { return _mm512_set1_pd(x); }
    static Vec add(Vec a, Vec b) { return _mm512_add_pd(a, b); }
    static Hits divides(Vec n, Vec d) {
        const Vec q = _mm512_div_pd(n, d);
        return _mm512_cmp_pd_mask(q, _mm512_maskz_roundscale_pd(all8, q, nearest), _CMP_EQ_OQ);
    }

    // r = 1/d to 2^-14, and one Newton step leaves 2^-28, plus roundings of
    // 2^-53. From d >= 26 on, a whole n/d < 2^31 / 26 < 2^26.3, so n * r lies
    // within 0.32 of it and rounds to it.
    static constexpr int reciprocal_exact_from = 26;
    static Hits divides_by_reciprocal(Vec n, Vec d) {
        Vec r = _mm512_maskz_rcp14_pd(all8, d);
        r = _mm512_fmadd_pd(r, _mm512_fnmadd_pd(d, r, _mm512_set1_pd(1.0)), r);
        const Vec q = _mm512_maskz_roundscale_pd(all8, _mm512_mul_pd(n, r), nearest);
        return _mm512_cmp_pd_mask(_mm512_fnmadd_pd(q, d, n), _mm512_setzero_pd(), _CMP_EQ_OQ);
    }

    // The estimate alone: r = 1/d to 2^-14. While the quotient n/d < 2^12,
    // n * r lies within 0.25 of it, plus a rounding of 2^-41, and rounds to it.
    static constexpr std::int32_t estimate_exact_below = 1 << 12;
    static Hits divides_by_estimate(Vec n, Vec d) {
        const Vec q =
            _mm512_maskz_roundscale_pd(all8, _mm512_mul_pd(n, _mm512_maskz_rcp14_pd(all8, d)), nearest);
        return _mm512_cmp_pd_mask(_mm512_fnmadd_pd(q, d, n), _mm512_setzero_pd(), _CMP_EQ_OQ);
    }
};

}  // namespace

// Blocks a turn: the first turns divided and refined as measured fastest on
// AMD Zen 5; from where the estimate alone is exact, divided and estimated as
// measured fastest on AMD Zen 4 (EPYC, family 25, model 17). The 32-bit build
// has eight vector registers: a first double turn of five blocks keeps part of
// itself on the stack there (objdump shows it), one of four does not.
constexpr Turns double_turns = sizeof(void*) == 8 ? Turns{2, 3, 1, 2} : Turns{2, 2, 1, 2};

std::int32_t smallest_divisor(std::int32_t n) {
    if (n < float_lanes_exact_below) {
        return smallest_divisor_in_blocks<FloatLanes, Turns{1, 1, 1, 2}>(n);
    }
    return smallest_divisor_in_blocks<DoubleLanes, double_turns>(n);
}

}  // namespace primes::avx512
