// The divisions that trial division makes for a number: one fewer than its
// smallest divisor, found up to the square root, so that a listing's count is
// known before the listing is timed.
#pragma once

#include <cstdint>

namespace bench {

inline std::int32_t smallest_divisor_by_square_root(std::int32_t n) {
    for (std::int64_t d = 2; d * d <= n; ++d) {
        if (n % d == 0) {
            return static_cast<std::int32_t>(d);
        }
    }
    return n;
}

inline double divisions_between(std::int32_t first, std::int32_t last) {
    double divisions = 0;
    for (std::int64_t n = first; n <= last; ++n) {
        divisions += smallest_divisor_by_square_root(static_cast<std::int32_t>(n)) - 1;
    }
    return divisions;
}

}  // namespace bench
