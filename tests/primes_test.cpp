#include "primes.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <numeric>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "divisor_variants.hpp"
#include "estimate_cases.hpp"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace {

using primes::DivisorVariant;

// The plain scalar loop: one integer division at a time, every divisor in turn.
std::int32_t smallest_divisor_one_at_a_time(std::int32_t n) {
    std::int32_t d = 2;
    while (n % d != 0) {
        ++d;
    }
    return d;
}

// A faster reference for large n: trial division that stops at the square root.
std::int32_t smallest_divisor_by_square_root(std::int32_t n) {
    for (std::int64_t d = 2; d * d <= n; ++d) {
        if (n % d == 0) {
            return static_cast<std::int32_t>(d);
        }
    }
    return n;
}

std::vector<std::int32_t> sieve_primes_up_to(std::int32_t n) {
    std::vector<bool> composite(static_cast<std::size_t>(n) + 1);
    std::vector<std::int32_t> primes;
    for (std::int32_t i = 2; i <= n; ++i) {
        if (!composite[i]) {
            primes.push_back(i);
            for (std::int64_t m = std::int64_t{i} * i; m <= n; m += i) {
                composite[m] = true;
            }
        }
    }
    return primes;
}

// Every variant that this processor runs, not only the chosen one, is checked.
std::vector<DivisorVariant> variants_that_run_here() {
    std::vector<DivisorVariant> runnable;
    for (const DivisorVariant& variant : primes::divisor_variants()) {
        if (variant.runs_here()) {
            runnable.push_back(variant);
        }
    }
    return runnable;
}

// The variant's instruction set, and the maker whose cores it is tuned for.
std::string name_of(const DivisorVariant& variant) {
    return *variant.tuned_for == '\0' ? variant.name
                                      : std::string(variant.name) + "_for_" + variant.tuned_for;
}

}  // namespace

namespace primes {
// A failing case names the variant, not the bytes of its struct.
void PrintTo(const DivisorVariant& variant, std::ostream* out) { *out << name_of(variant); }
}  // namespace primes

namespace {

class SmallestDivisor : public testing::TestWithParam<DivisorVariant> {
  protected:
    std::int32_t smallest_divisor(std::int32_t n) const { return GetParam().smallest_divisor(n); }
};

INSTANTIATE_TEST_SUITE_P(Variant, SmallestDivisor, testing::ValuesIn(variants_that_run_here()),
                         [](const testing::TestParamInfo<DivisorVariant>& info) {
                             return name_of(info.param);
                         });

TEST_P(SmallestDivisor, AgreesWithTheScalarLoopUpTo100000) {
    for (std::int32_t n = 2; n <= 100000; ++n) {
        ASSERT_EQ(smallest_divisor(n), smallest_divisor_one_at_a_time(n)) << "n = " << n;
    }
}

// Above 2^24, the bare estimate takes over past n / 2^12 at the earliest, beyond
// the square root of n: it never decides a composite's smallest divisor, only a
// prime's test of n itself, where n falls in a turn of such blocks, with its
// float shared by its neighbours. The range holds several such primes.
TEST_P(SmallestDivisor, AgreesWithReferenceWhereTheLanesChangeAt2To24) {
    for (std::int32_t n = (1 << 24) - 100; n <= (1 << 24) + 400; ++n) {
        ASSERT_EQ(smallest_divisor(n), smallest_divisor_by_square_root(n)) << "n = " << n;
    }
}

TEST_P(SmallestDivisor, AgreesWithReferenceAtTheTopOf32Bits) {
    for (std::int32_t n = 2147483647 - 40; n < 2147483647; ++n) {
        ASSERT_EQ(smallest_divisor(n), smallest_divisor_by_square_root(n)) << "n = " << n;
    }
}

TEST_P(SmallestDivisor, FindsThePrimeOfEverySquareOfAPrimeBelow46341) {
    // 46337 is the largest prime whose square fits in 32 bits.
    for (std::int32_t p : sieve_primes_up_to(46340)) {
        ASSERT_EQ(smallest_divisor(p * p), p) << "p = " << p;
    }
}

// The blocks decided by multiplication round n * (1/d) to the quotient; their
// error grows with the quotient, so the hardest case for each small divisor p is
// p times the largest prime that keeps the product below the lanes' limit.
std::int32_t largest_prime_below(std::int64_t limit) {
    auto n = static_cast<std::int32_t>(limit - 1);
    while (smallest_divisor_by_square_root(n) != n) {
        --n;
    }
    return n;
}

TEST_P(SmallestDivisor, FindsASmallPrimeBesideTheLargestCofactor) {
    for (const std::int64_t limit : {std::int64_t{1} << 24, std::int64_t{1} << 31}) {
        for (std::int32_t p : sieve_primes_up_to(300)) {
            const std::int32_t n = p * largest_prime_below((limit + p - 1) / p);
            ASSERT_EQ(smallest_divisor(n), p) << "n = " << n << " = " << p << " * " << n / p;
        }
    }
}

// From 2^24 on, the small divisors go to double lanes, and from where every
// quotient n / d is below 2^20, float lanes checked in integers take over. A
// small prime p times a prime q beside a power of two puts p's quotient on
// either side of that limit, for every p, and of the limits near it.
std::int32_t smallest_prime_above(std::int32_t n) {
    do {
        ++n;
    } while (smallest_divisor_by_square_root(n) != n);
    return n;
}

TEST_P(SmallestDivisor, FindsASmallPrimeWhoseQuotientIsBesideAPowerOfTwo) {
    for (const int power : {12, 19, 20, 21, 22}) {
        for (const std::int32_t q : {largest_prime_below(1 << power), smallest_prime_above(1 << power)}) {
            for (const std::int32_t p : sieve_primes_up_to(std::min(q, 2100))) {
                const std::int64_t n = std::int64_t{p} * q;
                if (n >= 1 << 24 && n <= 2147483647) {
                    ASSERT_EQ(smallest_divisor(static_cast<std::int32_t>(n)), p)
                        << "n = " << n << " = " << p << " * " << q;
                }
            }
        }
    }
}

TEST_P(SmallestDivisor, FindsTheDivisorWhereTheBareEstimateHasLeastRoom) {
    using Table = std::span<const std::int32_t>;
    for (const Table table :
         {Table(estimate_cases::beside_the_limit), Table(estimate_cases::estimate_wrong)}) {
        for (const std::int32_t n : table) {
            for (const std::int32_t m : {n - 1, n, n + 1}) {
                ASSERT_EQ(smallest_divisor(m), smallest_divisor_by_square_root(m)) << "n = " << m;
            }
        }
    }
}

TEST_P(SmallestDivisor, ChosenLargeValues) {
    struct Case {
        std::int32_t n;
        std::int32_t divisor;
    };
    const Case cases[] = {
        {16777207, 4093},          // 4093 * 4099, just below 2^24
        {16777213, 16777213},      // the largest prime below 2^24
        {16777216, 2},             // 2^24
        {16777259, 16777259},      // the first prime above 2^24, 16777260 in float
        {100000007, 100000007},    // a prime whose neighbours share its float
        {1073741789, 1073741789},  // the largest prime below 2^30
        {2147117569, 46337},       // 46337^2
        {2147483646, 2},           // 2 * 1073741823
        {2147483647, 2147483647},  // 2^31 - 1, prime
    };
    for (const Case& c : cases) {
        EXPECT_EQ(smallest_divisor(c.n), c.divisor) << "n = " << c.n;
        EXPECT_EQ(smallest_divisor_by_square_root(c.n), c.divisor) << "reference, n = " << c.n;
    }
}

// Listing, a number shares its late turns with a larger one once the estimate
// is exact for both; whichever ends first, the listing must be the reference's,
// in order, and stop where the caller stops it.
class PrimesBetween : public testing::TestWithParam<DivisorVariant> {
  protected:
    // The primes the variant lists, as the caller takes at most `wanted` of them.
    std::vector<std::int32_t> listed(std::int32_t first, std::int32_t last,
                                     std::size_t wanted = std::size_t(-1)) const {
        struct Taker {
            std::vector<std::int32_t> primes;
            std::size_t wanted;
        } taker{{}, wanted};
        GetParam().primes_between(first, last,
                                  {[](void* context, std::int32_t p) {
                                       auto& taker = *static_cast<Taker*>(context);
                                       taker.primes.push_back(p);
                                       return taker.primes.size() < taker.wanted;
                                   },
                                   &taker});
        return taker.primes;
    }
};

// The plain loop takes no partners; its listing is the chosen one in the build
// without lanes, where the ForEachPrime tests run it.
std::vector<DivisorVariant> variants_with_lanes_that_run_here() {
    std::vector<DivisorVariant> with_lanes;
    for (const DivisorVariant& variant : variants_that_run_here()) {
        if (std::string(variant.name) != "scalar") {
            with_lanes.push_back(variant);
        }
    }
    return with_lanes;
}

INSTANTIATE_TEST_SUITE_P(Variant, PrimesBetween, testing::ValuesIn(variants_with_lanes_that_run_here()),
                         [](const testing::TestParamInfo<DivisorVariant>& info) {
                             return name_of(info.param);
                         });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(PrimesBetween);

std::vector<std::int32_t> primes_by_square_root(std::int32_t first, std::int32_t last) {
    std::vector<std::int32_t> primes;
    for (std::int64_t n = first; n <= last; ++n) {
        if (smallest_divisor_by_square_root(static_cast<std::int32_t>(n)) == n) {
            primes.push_back(static_cast<std::int32_t>(n));
        }
    }
    return primes;
}

TEST_P(PrimesBetween, ListsThePrimesUpTo100000) {
    const std::vector<std::int32_t> primes = listed(2, 100000);
    EXPECT_EQ(primes.size(), 9592U);
    EXPECT_EQ(std::accumulate(primes.begin(), primes.end(), 0LL), 454396537);
    EXPECT_EQ(primes, sieve_primes_up_to(100000));
}

TEST_P(PrimesBetween, AgreesWithReferenceWherePairsFormAndEnd) {
    struct Range {
        std::int32_t first, last;
    };
    const Range ranges[] = {
        {2, 30},       // every number alone
        {4000, 4400},  // where leads first take partners, and some partners end composite in a shared turn
        // Leads and partners far into their turns; with AVX-512, whose estimate pairs them from n / 2^12
        // on, partners that end composite in a shared turn (with AVX2 and SSE2 those lie below 2^20,
        // with NEON below 2^14: the smallest divisor must lie above n / 2^10 or n / 2^7).
        {1000000, 1003000},
        {(1 << 24) - 150, (1 << 24) + 150},  // the float lanes' last pairs, the checked lanes' first
    };
    for (const Range& r : ranges) {
        EXPECT_EQ(listed(r.first, r.last), primes_by_square_root(r.first, r.last))
            << "[" << r.first << ", " << r.last << "]";
    }
}

TEST_P(PrimesBetween, ListsTheLastTwoPrimesPairedAtTheTopOf32Bits) {
    EXPECT_EQ(listed(2147483600, 2147483647), (std::vector<std::int32_t>{2147483629, 2147483647}));
}

TEST_P(PrimesBetween, StopsAtOnceWhereTheCallerHasNoUseForMore) {
    struct Stop {
        std::int32_t first, last;
        std::size_t wanted;
    };
    const Stop stops[] = {
        {1000000, 1000300, 1},                 // the lead listed, its partner not yet
        {1000000, 1000300, 2},                 // the partner listed as the next lead
        {(1 << 24) - 30, (1 << 24) + 100, 2},  // 16777199 and 16777213, the last two below 2^24
    };
    for (const Stop& s : stops) {
        std::vector<std::int32_t> expected = primes_by_square_root(s.first, s.last);
        ASSERT_GT(expected.size(), s.wanted);
        expected.resize(s.wanted);
        EXPECT_EQ(listed(s.first, s.last, s.wanted), expected) << "[" << s.first << ", " << s.last << "]";
    }
}

// Which lanes this processor offers, asked of the processor itself (CPUID and
// XGETBV), not through the compiler's feature query that the choice uses.
bool processor_and_system_have(const std::string& variant) {
#if defined(__x86_64__) || defined(__i386__)
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    __get_cpuid(1, &eax, &ebx, &ecx, &edx);
    const bool system_saves_registers = (ecx & bit_OSXSAVE) != 0;
    const bool has_fma = (ecx & bit_FMA) != 0;
    unsigned xcr0 = 0;
    if (system_saves_registers) {
        unsigned high = 0;  // volatile: the instruction must not be hoisted above the check
        __asm__ volatile("xgetbv" : "=a"(xcr0), "=d"(high) : "c"(0));
    }
    __get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx);
    if (variant == "avx512") {
        return (ebx & bit_AVX512F) != 0 && (xcr0 & 0xe6) == 0xe6;  // SSE, AVX, opmask and ZMM state
    }
    if (variant == "avx2") {
        return (ebx & bit_AVX2) != 0 && has_fma && (xcr0 & 0x6) == 0x6;  // SSE and AVX state
    }
    return variant == "sse2" || variant == "scalar";
#elif defined(__aarch64__)
    return variant == "neon" || variant == "scalar";  // NEON is part of every 64-bit ARM processor
#else
    return variant == "scalar";
#endif
}

// The maker's name in the processor's own words (CPUID leaf 0), as the
// variants are tuned for: "Intel", or "" for any other.
std::string maker_of_this_processor() {
#if defined(__x86_64__) || defined(__i386__)
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    __get_cpuid(0, &eax, &ebx, &ecx, &edx);
    char vendor[13] = {};
    for (int i = 0; i < 4; ++i) {
        vendor[i] = static_cast<char>(ebx >> (8 * i));
        vendor[4 + i] = static_cast<char>(edx >> (8 * i));
        vendor[8 + i] = static_cast<char>(ecx >> (8 * i));
    }
    if (std::string(vendor) == "GenuineIntel") {
        return "Intel";
    }
#endif
    return "";
}

TEST(DivisorVariants, TheWidestLanesThisProcessorHasAreChosen) {
    std::string expected;
    for (const DivisorVariant& variant : primes::divisor_variants()) {
        if (processor_and_system_have(variant.name)) {
            expected = variant.name;
            break;
        }
    }
    EXPECT_EQ(primes::chosen_divisor_variant().name, expected);
    EXPECT_EQ(std::string(primes::divisor_variants().back().name), "scalar")
        << "the plain loop runs anywhere";
    // Tuned for this processor's maker where the chosen lanes have such a tuning.
    bool tuned_for_this_maker = false;
    for (const DivisorVariant& variant : primes::divisor_variants()) {
        tuned_for_this_maker |= variant.name == expected && variant.tuned_for == maker_of_this_processor();
    }
    EXPECT_EQ(primes::chosen_divisor_variant().tuned_for,
              tuned_for_this_maker ? maker_of_this_processor() : "");
    // Set by the runs under an emulated processor, whose features are known.
    if (const char* model_lanes = std::getenv("PRIMES_EXPECTED_LANES")) {
        EXPECT_EQ(primes::chosen_divisor_variant().name, std::string(model_lanes));
    }
}

std::vector<std::int32_t> primes_listed(std::int32_t first, std::int32_t last) {
    std::vector<std::int32_t> primes;
    primes::for_each_prime(first, last, [&primes](std::int32_t p) {
        primes.push_back(p);
        return true;
    });
    return primes;
}

TEST(ForEachPrime, ListsTheSievesPrimesInOrder) {
    EXPECT_EQ(primes_listed(2, 20000), sieve_primes_up_to(20000));
}

TEST(ForEachPrime, ListsNothingBelowTwo) {
    EXPECT_TRUE(primes_listed(2, 1).empty());
    EXPECT_TRUE(primes_listed(2, -2147483647 - 1).empty());
}

TEST(ForEachPrime, StopsAtOnceWhenTheCallerHasNoUseForMore) {
    std::vector<std::int32_t> primes;
    primes::for_each_prime(2, 2147483647, [&primes](std::int32_t p) {
        primes.push_back(p);
        return p < 7;
    });
    EXPECT_EQ(primes, (std::vector<std::int32_t>{2, 3, 5, 7}));
}

TEST(ForEachPrime, EndsAtTheTopOf32Bits) {
    // Under the sanitizers, stepping past 2^31 - 1 fails this test.
    EXPECT_EQ(primes_listed(2147483630, 2147483647), std::vector<std::int32_t>{2147483647});
}

}  // namespace
