#include "primes.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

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

TEST(SmallestDivisor, AgreesWithTheScalarLoopUpTo100000) {
    for (std::int32_t n = 2; n <= 100000; ++n) {
        ASSERT_EQ(smallest_divisor(n), smallest_divisor_one_at_a_time(n)) << "n = " << n;
    }
}

TEST(SmallestDivisor, AgreesWithReferenceWhereFloatLanesGiveWayToDouble) {
    for (std::int32_t n = (1 << 24) - 100; n <= (1 << 24) + 100; ++n) {
        ASSERT_EQ(smallest_divisor(n), smallest_divisor_by_square_root(n)) << "n = " << n;
    }
}

TEST(SmallestDivisor, AgreesWithReferenceAtTheTopOf32Bits) {
    for (std::int32_t n = 2147483647 - 40; n < 2147483647; ++n) {
        ASSERT_EQ(smallest_divisor(n), smallest_divisor_by_square_root(n)) << "n = " << n;
    }
}

TEST(SmallestDivisor, FindsThePrimeOfEverySquareOfAPrimeBelow46341) {
    // 46337 is the largest prime whose square fits in 32 bits.
    for (std::int32_t p : sieve_primes_up_to(46340)) {
        ASSERT_EQ(smallest_divisor(p * p), p) << "p = " << p;
    }
}

TEST(SmallestDivisor, ChosenLargeValues) {
    struct Case {
        std::int32_t n;
        std::int32_t divisor;
    };
    const Case cases[] = {
        {16777207, 4093},          // 4093 * 4099, just below 2^24
        {16777213, 16777213},      // the largest prime below 2^24
        {16777216, 2},             // 2^24
        {16777259, 16777259},      // the first prime above 2^24
        {2147117569, 46337},       // 46337^2
        {2147483646, 2},           // 2 * 1073741823
        {2147483647, 2147483647},  // 2^31 - 1, prime
    };
    for (const Case& c : cases) {
        EXPECT_EQ(smallest_divisor(c.n), c.divisor) << "n = " << c.n;
        EXPECT_EQ(smallest_divisor_by_square_root(c.n), c.divisor) << "reference, n = " << c.n;
    }
}

std::vector<std::int32_t> primes_listed(std::int32_t first, std::int32_t last) {
    std::vector<std::int32_t> primes;
    for_each_prime(first, last, [&primes](std::int32_t p) { primes.push_back(p); });
    return primes;
}

TEST(ForEachPrime, ListsTheSievesPrimesInOrder) {
    EXPECT_EQ(primes_listed(2, 20000), sieve_primes_up_to(20000));
}

TEST(ForEachPrime, ListsNothingBelowTwo) {
    EXPECT_TRUE(primes_listed(2, 1).empty());
    EXPECT_TRUE(primes_listed(2, -2147483647 - 1).empty());
}

TEST(ForEachPrime, EndsAtTheTopOf32Bits) {
    // Under the sanitizers, stepping past 2^31 - 1 fails this test.
    EXPECT_EQ(primes_listed(2147483630, 2147483647), std::vector<std::int32_t>{2147483647});
}

}  // namespace
