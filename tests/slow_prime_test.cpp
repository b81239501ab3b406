// The prime test of a processor millions of times slower than a real one:
// every division takes SLOW_DIVISION of time (200 us), so that within seconds the
// tests take as long as tests near the top of the 32-bit range do on a real
// processor (80 ms at 400). The program linked with it shows how its listing reaches a screen
// while the tests grow long. Answers are those of the plain loop.

#include <chrono>
#include <cstdint>
#include <thread>

#include "primes.hpp"

std::int32_t smallest_divisor(std::int32_t n) {
    constexpr std::chrono::microseconds time_per_division{200};  // SLOW_DIVISION in blackbox.py
    using Clock = std::chrono::steady_clock;
    static const Clock::time_point first_test_started = Clock::now();
    static Clock::duration tests_so_far{};

    std::int32_t d = 2;
    while (n % d != 0) {
        ++d;
    }
    // Each test ends at a fixed time after the first one started, however the
    // process is scheduled meanwhile, so that the time each prime is found is known.
    tests_so_far += (d - 1) * time_per_division;
    std::this_thread::sleep_until(first_test_started + tests_so_far);
    return d;
}
