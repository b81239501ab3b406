#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <limits>

#include "standard_streams.hpp"

namespace primes {

// Reads a decimal integer the way "%d" does: white space skipped, an optional
// sign, then digits; the character that ends the number stays unread. A number
// past the 32-bit range saturates instead of wrapping. Without digits the result
// is 0.
inline std::int32_t read_bound(std::FILE* in) {
    constexpr auto is_space = [](int c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
    };
    int c = next_byte(in);
    while (is_space(c)) {
        c = next_byte(in);
    }
    const bool negative = c == '-';
    if (c == '+' || c == '-') {
        c = next_byte(in);
    }
    // Clamping the magnitude just past the 32-bit range after every digit keeps
    // it below 2^35, so no number of digits can overflow the 64-bit magnitude.
    constexpr std::int64_t int_min = std::numeric_limits<std::int32_t>::min();
    constexpr std::int64_t int_max = std::numeric_limits<std::int32_t>::max();
    std::int64_t magnitude = 0;
    while (c >= '0' && c <= '9') {
        magnitude = std::min(magnitude * 10 + (c - '0'), -int_min);
        c = next_byte(in);
    }
    if (c != EOF) {
        std::ungetc(c, in);
    }
    return static_cast<std::int32_t>(std::clamp(negative ? -magnitude : magnitude, int_min, int_max));
}

}  // namespace primes
