// The prime test in SSE2 lanes: 4 floats or 2 doubles a block. SSE2 is the
// floor of x86-64, and of this program on 32-bit Windows.

#include <emmintrin.h>

#include <cstdint>

#include "block_search.hpp"
#include "divisor_variants.hpp"

namespace primes::sse2 {
namespace {

// Bit k set where lane k of a comparison holds.
unsigned lane_bits(__m128 holds) { return static_cast<unsigned>(_mm_movemask_ps(holds)); }
unsigned lane_bits(__m128d holds) { return static_cast<unsigned>(_mm_movemask_pd(holds)); }

// SSE2 has no rounding instruction. Adding 2^23 (2^52 in double) to 0 <= q <
// 2^23 rounds q to an integer, and subtracting it again is exact: the round trip
// leaves q as it is exactly when q is whole. Without -ffast-math the compiler
// keeps both steps.
struct FloatLanes {
    using Float = float;
    using Vec = __m128;
    static constexpr int width = 4;
    static Vec load(const float* lanes) { return _mm_loadu_ps(lanes); }
    static Vec splat(float x) { return _mm_set1_ps(x); }
    static Vec add(Vec a, Vec b) { return _mm_add_ps(a, b); }
    static unsigned divides(Vec n, Vec d) {
        const Vec to_whole = _mm_set1_ps(0x1p23F);
        const Vec q = _mm_div_ps(n, d);
        const Vec whole = _mm_sub_ps(_mm_add_ps(q, to_whole), to_whole);
        return lane_bits(_mm_cmpeq_ps(q, whole));
    }
};

struct DoubleLanes {
    using Float = double;
    using Vec = __m128d;
    static constexpr int width = 2;
    static Vec load(const double* lanes) { return _mm_loadu_pd(lanes); }
    static Vec splat(double x) { return _mm_set1_pd(x); }
    static Vec add(Vec a, Vec b) { return _mm_add_pd(a, b); }
    static unsigned divides(Vec n, Vec d) {
        const Vec to_whole = _mm_set1_pd(0x1p52);
        const Vec q = _mm_div_pd(n, d);
        const Vec whole = _mm_sub_pd(_mm_add_pd(q, to_whole), to_whole);
        return lane_bits(_mm_cmpeq_pd(q, whole));
    }
};

}  // namespace

std::int32_t smallest_divisor(std::int32_t n) {
    if (n < float_lanes_exact_below) {
        return smallest_divisor_in_blocks<FloatLanes, 2>(n);
    }
    return smallest_divisor_in_blocks<DoubleLanes, 2>(n);
}

}  // namespace primes::sse2
