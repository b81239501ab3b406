// The prime test in NEON (Advanced SIMD) lanes: 4 floats or 2 doubles a block.
// Every 64-bit ARM processor has them; the Linux ABI requires them.

#include <arm_neon.h>

#include <cstdint>

#include "divisor_search.hpp"
#include "divisor_variants.hpp"
#include "prime_listing.hpp"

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

// Which lanes of a 32-bit mask hold, as bits.
unsigned bits_of(uint32x4_t hits) {
    constexpr uint32x4_t lane_bits = {1, 2, 4, 8};
    return vaddvq_u32(vandq_u32(hits, lane_bits));
}

// Two steps from FRECPE's estimate of 1/d.
float32x4_t refined_reciprocal(float32x4_t d) {
    float32x4_t r = vrecpeq_f32(d);
    r = vmulq_f32(r, vrecpsq_f32(d, r));
    return vmulq_f32(r, vrecpsq_f32(d, r));
}

// Below 2^24, n and d are exact in float.
struct FloatLanes {
    using Vec = float32x4_t;
    using Divisors = Vec;
    using Dividend = Vec;
    using Hits = uint32x4_t;  // all ones in the lanes that hold
    static constexpr int width = 4;
    static constexpr std::int64_t exact_below = std::int64_t{1} << 24;
    static Hits either(Hits a, Hits b) { return vorrq_u32(a, b); }
    static unsigned bits(Hits hits) { return bits_of(hits); }
    static Dividend dividend(std::int32_t n) { return vdupq_n_f32(static_cast<float>(n)); }
    static Divisors block_from(std::int32_t first) {
        constexpr float32x4_t lanes = {0, 1, 2, 3};
        return vaddq_f32(vdupq_n_f32(static_cast<float>(first)), lanes);
    }
    static Divisors step(std::int32_t s) { return vdupq_n_f32(static_cast<float>(s)); }
    static Divisors add(Divisors a, Divisors b) { return vaddq_f32(a, b); }

    // The quotient q = n / d is correctly rounded, so it is off by less than
    // n / d * 2^-24 < 1 / d, and a quotient that is not whole lies at least
    // 1 / d from every integer: q is whole exactly when d divides n.
    static Hits divides(Vec n, Vec d) {
        const Vec q = vdivq_f32(n, d);
        return vceqq_f32(q, vrndnq_f32(q));
    }

    // Two steps leave r within 2^-22.9 of 1/d, and n * r adds a rounding of
    // 2^-24: n * r lies within 1.6 * 2^-23 * n/d of a whole n/d, below 0.4
    // while n/d < 2^21. The remainder n - q * d is rounded once, and a nonzero
    // whole number never rounds to 0: it is 0 exactly when q * d = n.
    static constexpr std::int64_t reciprocal_exact_below = 1 << 21;
    static Hits divides_by_reciprocal(Vec n, Vec d) {
        const Vec q = vrndnq_f32(vmulq_f32(n, refined_reciprocal(d)));
        return vceqzq_f32(vfmsq_f32(n, q, d));
    }

    // The estimate alone: while the quotient n/d < 2^7, n * r lies within
    // 2^7 * E < 0.366 of it, plus a rounding below 2^-16, and rounds to it.
    static constexpr std::int64_t estimate_exact_below = 1 << 7;
    static Hits divides_by_estimate(Vec n, Vec d) {
        const Vec q = vrndnq_f32(vmulq_f32(n, vrecpeq_f32(d)));
        return vceqzq_f32(vfmsq_f32(n, q, d));
    }
};

// From 2^24 on, n and d rounded to float are each within 2^-24 of themselves,
// relatively, and the rounded quotient q is checked in integers: d divides n
// exactly when the 32-bit product q * d is n. It cannot meet n by wrapping
// round. Before its rounding the quotient, n * r or n / d in float, lies within
// e * n/d of n/d, where e is the relative error of the kinds below, at most the
// estimate's E + 3 * 2^-24 < 2^-8; q lies within 1/2 of it. So
// |q * d - n| <= e * n + d / 2 < 2^23 + 2^30 < 2^32, as d <= n < 2^31: a q * d
// that is not n differs from it modulo 2^32 too.
// Where d divides n, q is n / d while the quotient is below each kind's limit.
struct CheckedLanes {
    using Divisors = uint32x4_t;
    struct Dividend {
        float32x4_t rounded;
        uint32x4_t whole;
    };
    using Hits = uint32x4_t;  // all ones in the lanes that hold
    static constexpr int width = 4;
    static Hits either(Hits a, Hits b) { return vorrq_u32(a, b); }
    static unsigned bits(Hits hits) { return bits_of(hits); }
    static Dividend dividend(std::int32_t n) {
        return {vdupq_n_f32(static_cast<float>(n)), vdupq_n_u32(static_cast<std::uint32_t>(n))};
    }
    static Divisors block_from(std::int32_t first) {
        constexpr uint32x4_t lanes = {0, 1, 2, 3};
        return vaddq_u32(vdupq_n_u32(static_cast<std::uint32_t>(first)), lanes);
    }
    static Divisors step(std::int32_t s) { return vdupq_n_u32(static_cast<std::uint32_t>(s)); }
    static Divisors add(Divisors a, Divisors b) { return vaddq_u32(a, b); }
    // q = n * r rounded to the nearest whole number, q * d compared with n.
    static Hits product_is_n(const Dividend& n, Divisors d, float32x4_t quotient) {
        const uint32x4_t q = vreinterpretq_u32_s32(vcvtnq_s32_f32(quotient));
        return vceqq_u32(vmulq_u32(q, d), n.whole);
    }
    static float32x4_t rounded(Divisors d) { return vcvtq_f32_u32(d); }

    // Every kind below is exact while n/d < 2^20: the lanes take d > n / 2^20.
    static constexpr std::int64_t exact_below = 1 << 20;

    // The quotient adds one rounding: within 3 * 2^-24 * n/d, below 0.19.
    static Hits divides(const Dividend& n, Divisors d) {
        return product_is_n(n, d, vdivq_f32(n.rounded, rounded(d)));
    }

    // r within 2^-22.9 of 1 / float(d), n * r adds a rounding: within 5.2 *
    // 2^-24 * n/d, below 0.33.
    static constexpr std::int64_t reciprocal_exact_below = exact_below;
    static Hits divides_by_reciprocal(const Dividend& n, Divisors d) {
        return product_is_n(n, d, vmulq_f32(n.rounded, refined_reciprocal(rounded(d))));
    }

    // n * r within (E + 3 * 2^-24) * n/d: below 0.37 while n/d < 2^7.
    static constexpr std::int64_t estimate_exact_below = 1 << 7;
    static Hits divides_by_estimate(const Dividend& n, Divisors d) {
        // Rounded in the multiply-add: the conversion to whole numbers is two
        // operations on the wide cores' models.
        const float32x4_t whole_q = vfmaq_f32(vdupq_n_f32(to_whole), n.rounded, vrecpeq_f32(rounded(d)));
        const uint32x4_t q = vsubq_u32(vreinterpretq_u32_f32(whole_q), vdupq_n_u32(to_whole_bits));
        return vceqq_u32(vmulq_u32(q, d), n.whole);
    }
};

// The small divisors from 2^24 on, whose quotients are too large for float.
struct DoubleLanes {
    using Vec = float64x2_t;
    using Divisors = Vec;
    using Dividend = Vec;
    using Hits = uint64x2_t;  // all ones in the lanes that hold
    static constexpr int width = 2;
    static constexpr std::int64_t exact_below = std::int64_t{1} << 31;
    static Hits either(Hits a, Hits b) { return vorrq_u64(a, b); }
    static unsigned bits(Hits hits) {
        constexpr uint64x2_t lane_bits = {1, 2};
        return static_cast<unsigned>(vaddvq_u64(vandq_u64(hits, lane_bits)));
    }
    static Dividend dividend(std::int32_t n) { return vdupq_n_f64(n); }
    static Divisors block_from(std::int32_t first) {
        constexpr float64x2_t lanes = {0, 1};
        return vaddq_f64(vdupq_n_f64(first), lanes);
    }
    static Divisors step(std::int32_t s) { return vdupq_n_f64(s); }
    static Divisors add(Divisors a, Divisors b) { return vaddq_f64(a, b); }
    static Hits divides(Vec n, Vec d) {
        const Vec q = vdivq_f64(n, d);
        return vceqq_f64(q, vrndnq_f64(q));
    }

    // Two steps leave r within 2^-33.8 of 1/d: for every d, n * r lies within
    // 2^31 / 2 * 2^-33.8 < 0.08 of a whole n/d and rounds to it.
    static constexpr std::int64_t reciprocal_exact_below = std::int64_t{1} << 31;
    static Hits divides_by_reciprocal(Vec n, Vec d) {
        Vec r = vrecpeq_f64(d);
        r = vmulq_f64(r, vrecpsq_f64(d, r));
        r = vmulq_f64(r, vrecpsq_f64(d, r));
        const Vec q = vrndnq_f64(vmulq_f64(n, r));
        return vceqzq_f64(vfmsq_f64(n, q, d));
    }
};

}  // namespace

// Blocks a turn, chosen on LLVM's models of ARM cores (bench/loop_cycles.py),
// as no ARM processor was at hand to time: the first turns divided and refined,
// double ones refined only, as the double divider is slow on most models; from
// where the estimate alone is exact, eight estimated blocks, which keep even an
// in-order core busy while the turn's compares end, and no division beside them.
using BelowFloatLimit = Blocks<FloatLanes, Turns{1, 2, 0, 8}>;
using FromFloatLimit = CheckedBlocks<DoubleLanes, Turns{0, 4}, CheckedLanes, Turns{1, 2, 0, 8}>;

std::int32_t smallest_divisor(std::int32_t n) {
    return smallest_divisor_in_blocks<BelowFloatLimit, FromFloatLimit>(n);
}
void primes_between(std::int32_t first, std::int32_t last, PrimeSink sink) {
    primes_in_blocks<BelowFloatLimit, FromFloatLimit>(first, last, sink);
}

}  // namespace primes::neon
