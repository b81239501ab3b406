// The prime test of a processor millions of times slower than a real one: every
// division takes a fixed time at least, so that within seconds the tests take
// as long as tests near the top of the 32-bit range do on a real processor. The
// program linked with it shows how its listing reaches a screen while the tests
// run long. Answers are those of the plain loop.
//
// The build passes the time a division takes, SLOW_DIVISION_US microseconds, and
// the same figure to the test that reads the screen.

#include <chrono>
#include <cstdint>
#include <thread>

#include "primes.hpp"

namespace primes {

namespace {

std::int32_t slow_smallest_divisor(std::int32_t n) {
    std::int32_t d = 2;
    while (n % d != 0) {
        ++d;
    }
    // A sleep lasts at least as long as asked: a busy machine can only make the
    // later tests longer still.
    std::this_thread::sleep_for((d - 1) * std::chrono::microseconds(SLOW_DIVISION_US));
    return d;
}

}  // namespace

void primes_between(std::int32_t first, std::int32_t last, PrimeSink sink) {
    primes_one_at_a_time(first, last, sink, slow_smallest_divisor);
}

}  // namespace primes
