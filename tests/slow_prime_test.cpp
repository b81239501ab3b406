// The prime test of a processor millions of times slower than a real one: every
// division takes a fixed time, so that within seconds the tests take as long as
// tests near the top of the 32-bit range do on a real processor. From one
// number on, each division takes some times as long, as where the real prime
// test moves from float to double lanes at 2^24. The program linked with it
// shows how its listing reaches a screen while the tests grow long. Answers
// are those of the plain loop.
//
// The build passes the timing, and the same figures to the test that reads the
// screen: SLOW_DIVISION_US, microseconds a division; from SLOWER_FROM on,
// SLOWER_BY times as long.

#include <chrono>
#include <cstdint>
#include <thread>

#include "primes.hpp"

namespace primes {

std::int32_t smallest_divisor(std::int32_t n) {
    using Clock = std::chrono::steady_clock;
    constexpr std::chrono::microseconds time_per_division{SLOW_DIVISION_US};
    static const Clock::time_point first_test_started = Clock::now();
    static Clock::duration tests_so_far{};

    std::int32_t d = 2;
    while (n % d != 0) {
        ++d;
    }
    // Each test ends at a fixed time after the first one started, however the
    // process is scheduled meanwhile, so that the time each prime is found is known.
    tests_so_far += (d - 1) * time_per_division * (n >= SLOWER_FROM ? SLOWER_BY : 1);
    std::this_thread::sleep_until(first_test_started + tests_so_far);
    return d;
}

}  // namespace primes
