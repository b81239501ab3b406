#pragma once

// Numbers where the blocks decided by the bare reciprocal estimate have the
// least room. Those blocks decide a divisor d of n only where the quotient
// n / d is below a power of two: 2^12 for AVX-512 (rcp14), 2^10 for SSE and
// AVX (rcpps), 2^7 for NEON (FRECPE). Each n is checked with n - 1 and n + 1, against trial division.
// Used by the unit tests and by the 32-bit check on a bare processor, which has
// no standard library: plain arrays only.

#include <cstdint>

// clang-format off
namespace estimate_cases {

// The quotient just below and just above each limit, where d is the smallest
// divisor: 1021 and 1031 beside 2^10, 4093 and 4099 beside 2^12, times 101, a
// prime below half the limit, and the largest prime not above the quotient.
// And at the top of each kind of lanes, multiples of the primes beside the
// divisor where the estimate takes over, 2^24 / 2^10 or 2^12 and 2^31 / 2^10
// or 2^12.
inline constexpr std::int32_t beside_the_limit[] = {
    103121,     // 101 * 1021
    519689,     // 509 * 1021
    1042441,    // 1021 * 1021
    104131,     // 101 * 1031
    524779,     // 509 * 1031
    1052651,    // 1021 * 1031
    413393,     // 101 * 4093
    8345627,    // 2039 * 4093
    16752649,   // 4093 * 4093
    413999,     // 101 * 4099
    8357861,    // 2039 * 4099
    16777207,   // 4093 * 4099
    16774144,   // 16381 * 1024, 16381 the prime below 2^24 / 2^10
    16772042,   // 16411 * 1022, 16411 the prime above
    2147479552, // 524287 * 4096, 524287 the prime below 2^31 / 2^12
    2147045355, // 524309 * 4095, 524309 the prime above
    2147474432, // 2097143 * 1024, 2097143 the prime below 2^31 / 2^10
    2145403887, // 2097169 * 1023, 2097169 the prime above
    // NEON: 127 and 131 beside 2^7, and the primes beside 2^24 / 2^7 and 2^31 / 2^7
    12827,      // 101 * 127
    16129,      // 127 * 127
    13231,      // 101 * 131
    16637,      // 127 * 131
    17161,      // 131 * 131
    16777088,   // 131071 * 128, 131071 the prime below 2^24 / 2^7
    16649827,   // 131101 * 127, 131101 the prime above
    2147483264, // 16777213 * 128, 16777213 the prime below 2^31 / 2^7
    2130711893, // 16777259 * 127, 16777259 the prime above
};

// Where the estimate of a real processor alone gets n / d wrong, with d the
// smallest divisor of n: a prime test that trusted the estimate for quotients
// this large would miss d. Found by bench/estimate_search on two AMD EPYCs,
// family 25, model 17 (Zen 4) and family 26, model 2 (Zen 5): the cases with
// the smallest quotients, from either.
inline constexpr std::int32_t estimate_wrong[] = {
    // rcp14 in float, first wrong at quotient 10843 (2^13.4)
    214693,    // 17 * 12629, Zen 5
    6331811,   // 499 * 12689
    3355117,   // 251 * 13367
    7023389,   // 503 * 13963
    15213223,  // 997 * 15259
    // rcpps in float, first wrong at quotient 1821 (2^10.8)
    30991,     // 17 * 1823
    496267,    // 257 * 1931
    4098,      // 2 * 2049, Zen 5
    10255,     // 5 * 2051, Zen 5
    14357,     // 7 * 2051, Zen 5
    285097,    // 137 * 2081
    2016163,   // 947 * 2129
    42997,     // 19 * 2263
    562253,    // 241 * 2333
    694703,    // 293 * 2371
    4241719,   // 1789 * 2371
    // rcp14 in float from 2^24 on, checked in integers: first wrong at
    // quotient 10713 (2^13.4); found on Zen 5
    99225377,  // 8039 * 12343
    25311911,  // 2003 * 12637
    51223519,  // 4021 * 12739
    105983531, // 8317 * 12743
    104298829, // 7949 * 13121
    52919431,  // 4013 * 13187
    // rcpps of d rounded to float from 2^24 on, in float checked in integers
    // (AVX2) or in double (SSE2): first wrong at quotient 1589 and 1590
    // (2^10.6); with d the smallest divisor, at 4099 (2^12)
    16801801,  // 4099 * 4099
    17048641,  // 4129 * 4129
    16815497,  // 4049 * 4153
    // FRECPE, whose values the ARM architecture fixes for every core: found by
    // bench/estimate_search under qemu-aarch64. In float, first wrong at
    // quotient 176 (2^7.5)
    24523,     // 137 * 179
    3629,      // 19 * 191
    8213,      // 43 * 191
    31133,     // 163 * 191
    25807,     // 131 * 197
    12449,     // 59 * 211
    // from 2^24 on, n and d rounded to float and checked in integers: first
    // wrong at quotient 176; with d the smallest divisor, at 4099 (2^12), as
    // for rcpps above
    16818101,  // 4091 * 4111
    16826323,  // 4093 * 4111
    16809271,  // 4073 * 4127
};

// clang-format on
}  // namespace estimate_cases
