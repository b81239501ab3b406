// Where the processor's reciprocal estimate alone first gets a quotient wrong.
//
// The lanes decide "d divides n" for large divisors by q = round(n * r), with r
// the hardware's estimate of 1/d and no refinement, and q * d == n. When d
// divides n, with quotient k = n / d, n * r = k * (1 + e), e the estimate's
// relative error: q is k while |k * e| stays below one half. The documented
// error bounds give a safe quotient limit; the estimate that this processor
// really returns may be better. For every estimate the lanes use, this program
// tries every divisor d and every multiple n = k * d in the range of its lanes,
// on the instruction itself, and reports the smallest quotient that comes out
// wrong, and the cases where that d is the smallest divisor of n (d prime, k
// with no prime factor below d): a prime test that trusted the estimate up to
// such a k would miss d there.
//
// Run it on the processor whose estimate is to be known; it prints what it
// finds. Arguments: the smallest quotient to try (1024 on x86, 128 on ARM), and
// how many misses to show for each estimate (8). ARM fixes FRECPE's values in
// the architecture, so there one run, even under an emulator, holds for every
// core. It is a measuring tool, not a test: the unit tests carry its findings.

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__aarch64__)
#include <arm_neon.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

#if defined(__x86_64__)
// The estimates of 1 / d, as each instruction returns them.
[[gnu::target("avx512f")]] long double rcp14_float(std::int64_t d) {
    return _mm512_cvtss_f32(_mm512_maskz_rcp14_ps(0xFFFF, _mm512_set1_ps(static_cast<float>(d))));
}
// rcpps of d rounded to float: the float lanes' estimate, and the SSE2 double
// lanes', as SSE2 has none in double.
long double rcpps(std::int64_t d) { return _mm_cvtss_f32(_mm_rcp_ps(_mm_set1_ps(static_cast<float>(d)))); }
bool has_avx512() { return __builtin_cpu_supports("avx512f") != 0; }
#elif defined(__aarch64__)
long double frecpe_float(std::int64_t d) {
    return vgetq_lane_f32(vrecpeq_f32(vdupq_n_f32(static_cast<float>(d))), 0);
}
#endif
bool everywhere() { return true; }

struct Estimate {
    const char* name;
    long double (*reciprocal)(std::int64_t d);
    bool in_float;             // the lanes multiply n * r in float, else in double
    std::int64_t bottom, top;  // the lanes take n from bottom to below top
    bool (*runs_here)();
};

// Whether round(n * r) is k as the lanes compute it: in float, with n rounded to
// float from 2^24 on, and the product rounded on its own or, in the multiply-add,
// not at all; or in double.
bool quotient_is(const Estimate& estimate, std::int64_t n, long double r, std::int64_t k) {
    if (estimate.in_float) {
        const float n_rounded = static_cast<float>(n), r_rounded = static_cast<float>(r);
        const float product = n_rounded * r_rounded;
        const double unrounded = static_cast<double>(n_rounded) * static_cast<double>(r_rounded);  // exact
        return std::nearbyint(product) == static_cast<float>(k) &&
               std::nearbyint(unrounded) == static_cast<double>(k);
    }
    return std::nearbyint(static_cast<double>(n) * static_cast<double>(r)) == static_cast<double>(k);
}

std::vector<std::int32_t> smallest_factors(std::int64_t below) {
    std::vector<std::int32_t> smallest(static_cast<std::size_t>(below), 0);
    for (std::int64_t i = 2; i < below; ++i) {
        if (smallest[i] == 0) {
            for (std::int64_t m = i; m < below; m += i) {
                if (smallest[m] == 0) {
                    smallest[m] = static_cast<std::int32_t>(i);
                }
            }
        }
    }
    return smallest;
}

std::int64_t smallest_factor(const std::vector<std::int32_t>& smallest, std::int64_t n) {
    if (n < static_cast<std::int64_t>(smallest.size())) {
        return smallest[n];
    }
    for (std::int64_t f = 2; f * f <= n; ++f) {
        if (n % f == 0) {
            return f;
        }
    }
    return n;
}

void search(const Estimate& estimate, const std::vector<std::int32_t>& smallest, std::int64_t from_quotient,
            int cases) {
    std::int64_t first_wrong_k = 0, first_wrong_d = 0, largest_wrong_d = 0;
    struct Miss {
        std::int64_t d, k;
    };
    std::vector<Miss> misses;  // d the smallest divisor of n = d * k
    for (std::int64_t d = 2; d * from_quotient < estimate.top; ++d) {
        // |q - k| <= k * (|e| + 2^-24): no quotient below 1/2 of that is wrong,
        // so the search for d starts just below it; and |q - k| >= k * (|e| -
        // 2^-24), so every quotient from where that passes 1/2 is wrong.
        const long double r = estimate.reciprocal(d);
        const long double e = std::fabs(static_cast<long double>(d) * r - 1);
        const auto sure_below = static_cast<std::int64_t>(0.5L / (e + 0x1p-23L));
        const std::int64_t sure_from =
            e > 0x1p-23L ? static_cast<std::int64_t>(0.5L / (e - 0x1p-23L)) + 1 : estimate.top;
        const bool d_is_prime = smallest_factor(smallest, d) == d;
        bool wrong_for_d = false;
        const std::int64_t from_bottom = (estimate.bottom + d - 1) / d;
        for (std::int64_t k = std::max({from_quotient, sure_below, from_bottom}); d * k < estimate.top; ++k) {
            if (k < sure_from && quotient_is(estimate, d * k, r, k)) {
                continue;
            }
            if (!wrong_for_d) {
                wrong_for_d = true;
                largest_wrong_d = d;
                if (first_wrong_k == 0 || k < first_wrong_k) {
                    first_wrong_k = k;
                    first_wrong_d = d;
                }
            }
            if (!d_is_prime) {
                break;  // d is never the smallest divisor: its first wrong quotient is all there is to know
            }
            if (smallest_factor(smallest, k) >= d) {
                misses.push_back({d, k});
                break;  // the smallest such quotient for this d
            }
        }
    }
    std::printf("%s, n from %lld to below %lld:\n", estimate.name, static_cast<long long>(estimate.bottom),
                static_cast<long long>(estimate.top));
    if (first_wrong_k == 0) {
        std::printf("  no quotient from %lld on is wrong\n", static_cast<long long>(from_quotient));
        return;
    }
    std::printf("  smallest wrong quotient %lld (d = %lld, n = %lld); largest d with a wrong quotient %lld\n",
                static_cast<long long>(first_wrong_k), static_cast<long long>(first_wrong_d),
                static_cast<long long>(first_wrong_k * first_wrong_d),
                static_cast<long long>(largest_wrong_d));
    std::int64_t shown = 0;
    std::vector<bool> taken(misses.size());
    for (; shown < cases; ++shown) {  // the misses with the smallest quotients
        std::size_t best = misses.size();
        for (std::size_t i = 0; i < misses.size(); ++i) {
            if (!taken[i] && (best == misses.size() || misses[i].k < misses[best].k)) {
                best = i;
            }
        }
        if (best == misses.size()) {
            break;
        }
        taken[best] = true;
        const Miss& m = misses[best];
        std::printf("  missed: d = %lld, n = %lld = d * %lld, log2(quotient) = %.3f\n",
                    static_cast<long long>(m.d), static_cast<long long>(m.d * m.k),
                    static_cast<long long>(m.k), std::log2(double(m.k)));
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Quotients below this are not tried: the documented bounds already
    // make them exact (2^10 for rcpps, the weaker of the two; 2^7 for FRECPE).
#if defined(__aarch64__)
    constexpr std::int64_t documented_exact_below = 1 << 7;
#else
    constexpr std::int64_t documented_exact_below = 1 << 10;
#endif
    const std::int64_t from_quotient = argc > 1 ? std::atoll(argv[1]) : documented_exact_below;
    const int cases = argc > 2 ? std::atoi(argv[2]) : 8;  // how many misses to show
    const Estimate estimates[] = {
#if defined(__x86_64__)
        {"rcp14 float (AVX-512 float lanes)", rcp14_float, true, 2, std::int64_t{1} << 24, has_avx512},
        {"rcpps float (SSE2 and AVX2 float lanes)", rcpps, true, 2, std::int64_t{1} << 24, everywhere},
        {"rcp14 float, checked in integers (AVX-512 lanes from 2^24)", rcp14_float, true,
         std::int64_t{1} << 24, std::int64_t{1} << 31, has_avx512},
        {"rcpps float, checked in integers (AVX2 lanes from 2^24)", rcpps, true, std::int64_t{1} << 24,
         std::int64_t{1} << 31, everywhere},
        {"rcpps of d as float, in double (SSE2 double lanes)", rcpps, false, std::int64_t{1} << 24,
         std::int64_t{1} << 31, everywhere},
#elif defined(__aarch64__)
        {"frecpe float (NEON float lanes)", frecpe_float, true, 2, std::int64_t{1} << 24, everywhere},
        {"frecpe float, checked in integers (NEON lanes from 2^24)", frecpe_float, true,
         std::int64_t{1} << 24, std::int64_t{1} << 31, everywhere},
#endif
    };
    const std::vector<std::int32_t> smallest = smallest_factors(std::int64_t{1} << 22);
    for (const Estimate& estimate : estimates) {
        if (!estimate.runs_here()) {
            std::printf("%s: this processor lacks the instruction\n", estimate.name);
            continue;
        }
        search(estimate, smallest, from_quotient, cases);
    }
}
