// The prime test in NEON (Advanced SIMD) lanes: 4 floats or 2 doubles a block.
// Every 64-bit ARM processor has them; the Linux ABI requires them.

#include <arm_neon.h>

#include <cstdint>

#include "block_search.hpp"
#include "divisor_variants.hpp"

namespace primes::neon {
namespace {

// FRECPE's estimate of 1/d is fixed by the architecture, the same on every
// core: a table of 256 values read by the 8 leading bits of d's fraction. Its
// relative error, |1 - d * r|, is at most E = 0.0028534 (2^-8.45), found by
// trying every fraction (the same for float and double).
//
// One FRECPS step, r * (2 - d * r) with 2 - d * r rounded once, leaves an error
// of E^2 plus two roundings; two leave below 2^-22.9 in float and 2^-33.8 in
// double.

struct FloatLanes {
    using Float = float;
    using Vec = float32x4_t;
    using Hits = uint32x4_t;  // all ones in the lanes that hold
    static constexpr int width = 4;
    static Hits either(Hits a, Hits b) { return vorrq_u32(a, b); }
    static unsigned bits(Hits hits) {
        constexpr uint32x4_t lane_bits = {1, 2, 4, 8};
        return vaddvq_u32(vandq_u32(hits, lane_bits));
    }
    static Vec load(const float* lanes) { return vld1q_f32(lanes); }
    static Vec splat(float x) { return vdupq_n_f32(x); }
    static Vec add(Vec a, Vec b) { return vaddq_f32(a, b); }
    static Hits divides(Vec n, Vec d) {
        const Vec q = vdivq_f32(n, d);
        return vceqq_f32(q, vrndnq_f32(q));
    }

    // Two steps leave r within 2^-22.9 of 1/d, and n * r adds a rounding of
    // 2^-24: n * r lies within 1.6 * 2^-23 * n/d of a whole n/d. From d >= 8 on,
    // n/d < 2^24 / 8 = 2^21, so that is below 0.4 and n * r rounds to n/d.
    static constexpr int reciprocal_exact_from = 8;
    static Hits divides_by_reciprocal(Vec n, Vec d) {
        Vec r = vrecpeq_f32(d);
        r = vmulq_f32(r, vrecpsq_f32(d, r));
        r = vmulq_f32(r, vrecpsq_f32(d, r));
        const Vec q = vrndnq_f32(vmulq_f32(n, r));
        return vceqzq_f32(vfmsq_f32(n, q, d));  // n - q * d, rounded once
    }

    // The estimate alone: while the quotient n/d < 2^7, n * r lies within
    // 2^7 * E < 0.366 of it, plus a rounding below 2^-16, and rounds to it.
    static constexpr std::int32_t estimate_exact_below = 1 << 7;
    static Hits divides_by_estimate(Vec n, Vec d) {
        const Vec q = vrndnq_f32(vmulq_f32(n, vrecpeq_f32(d)));
        return vceqzq_f32(vfmsq_f32(n, q, d));
    }
};

struct DoubleLanes {
    using Float = double;
    using Vec = float64x2_t;
    using Hits = uint64x2_t;  // all ones in the lanes that hold
    static constexpr int width = 2;
    static Hits either(Hits a, Hits b) { return vorrq_u64(a, b); }
    static unsigned bits(Hits hits) {
        constexpr uint64x2_t lane_bits = {1, 2};
        return static_cast<unsigned>(vaddvq_u64(vandq_u64(hits, lane_bits)));
    }
    static Vec load(const double* lanes) { return vld1q_f64(lanes); }
    static Vec splat(double x) { return vdupq_n_f64(x); }
    static Vec add(Vec a, Vec b) { return vaddq_f64(a, b); }
    static Hits divides(Vec n, Vec d) {
        const Vec q = vdivq_f64(n, d);
        return vceqq_f64(q, vrndnq_f64(q));
    }

    // Two steps leave r within 2^-33.8 of 1/d: for every d, n * r lies within
    // 2^31 / 2 * 2^-33.8 < 0.08 of a whole n/d and rounds to it.
    static constexpr int reciprocal_exact_from = 2;
    static Hits divides_by_reciprocal(Vec n, Vec d) {
        Vec r = vrecpeq_f64(d);
        r = vmulq_f64(r, vrecpsq_f64(d, r));
        r = vmulq_f64(r, vrecpsq_f64(d, r));
        const Vec q = vrndnq_f64(vmulq_f64(n, r));
        return vceqzq_f64(vfmsq_f64(n, q, d));
    }

    // The estimate alone, as in float: within 0.366 of a quotient below 2^7.
    static constexpr std::int32_t estimate_exact_below = 1 << 7;
    static Hits divides_by_estimate(Vec n, Vec d) {
        const Vec q = vrndnq_f64(vmulq_f64(n, vrecpeq_f64(d)));
        return vceqzq_f64(vfmsq_f64(n, q, d));
    }
};

}  // namespace

// Blocks a turn, chosen on LLVM's models of ARM cores (bench/loop_cycles.py),
// as no ARM processor was at hand to time: the first turns divided and refined,
// double ones refined only, as the double divider is slow on most models; from
// where the estimate alone is exact, eight estimated blocks, which keep even an
// in-order core busy while the turn's compares end, and no division beside them.
std::int32_t smallest_divisor(std::int32_t n) {
    if (n < float_lanes_exact_below) {
        return smallest_divisor_in_blocks<FloatLanes, Turns{1, 2, 0, 8}>(n);
    }
    return smallest_divisor_in_blocks<DoubleLanes, Turns{0, 4, 0, 8}>(n);
}

}  // namespace primes::neon
