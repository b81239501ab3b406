// The prime test of a processor millions of times slower than a real one, from
// a given number on: each division of those numbers takes a fixed time at
// least, so that within seconds their tests take as long as tests near the top
// of the 32-bit range do on a real processor. The program linked with it shows
// how its listing reaches a screen while the tests run long.
//
// The primes are listed as the lanes list them, by the same code: a lead and a
// partner share each turn, the partner ends microseconds after the lead, and
// the next lead takes a whole test. Only the lanes are a stand-in: plain
// integer division, two divisors a block, the numbers paired from 16 on.
//
// The build passes SLOW_DIVISION_US, the time a division takes, and SLOW_FROM,
// the first number so slowed. Where the environment names a pipe in
// PRIMES_SHOWN_GATE, the test that reads the screen
// writes a byte there for each text it has seen shown, and each slowed test
// waits there, a few divisions after the last prime was found, until every
// prime found so far has shown. A text that the program held back for the next
// would then never show: the test sees that however busy the machine is, as
// no sleep of the stand-in nor delay of the reader can make up for it.

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "divisor_search.hpp"
#include "divisor_variants.hpp"
#include "prime_listing.hpp"

namespace primes {

namespace {

// Past the few divisions that a partner makes alone after its lead is found,
// and far short of a lead's test: the texts of both are printed before the
// gate.
constexpr int gate_after = 100;

struct Gate {
    std::FILE* pipe = nullptr;  // none: no test waits on the screen
    int found = 0;              // primes found
    int shown = 0;              // primes the test has seen shown
    int divisions_since_found = 0;
};
Gate gate;

// Waits until the test has seen every prime found so far shown.
void wait_at_gate() {
    while (gate.pipe && gate.shown < gate.found) {
        if (std::fgetc(gate.pipe) != EOF) {
            ++gate.shown;
        } else {
            std::fclose(gate.pipe);  // the test has gone: no more waits
            gate.pipe = nullptr;
        }
    }
}

// A sleep lasts at least as long as asked: a busy machine can only make the
// tests longer still.
void divide_slowly(std::int32_t n, int divisions) {
    if (n >= SLOW_FROM) {
        std::this_thread::sleep_for(divisions * std::chrono::microseconds(SLOW_DIVISION_US));
        gate.divisions_since_found += divisions;
        if (gate.divisions_since_found >= gate_after) {
            wait_at_gate();
        }
    }
}

struct SlowLanes {
    static constexpr int width = 2;
    using Divisors = std::array<std::int32_t, width>;
    using Dividend = std::int32_t;
    using Hits = unsigned;  // bit k for lane k
    static constexpr std::int64_t exact_below = std::int64_t{1} << 31;
    // Exact everywhere; as small as the listing allows, so that numbers pair
    // from 16 on (a real Lanes: from 4096 on).
    static constexpr std::int64_t estimate_exact_below = 8;
    static constexpr std::int32_t pairs_from = 16;

    static Dividend dividend(std::int32_t n) { return n; }
    static Divisors block_from(std::int32_t first) { return {first, wrapping_add(first, 1)}; }
    static Divisors step(std::int32_t s) { return {s, s}; }
    // The lanes move on once more after the last turn, and may wrap.
    static Divisors add(Divisors a, Divisors b) {
        return {wrapping_add(a[0], b[0]), wrapping_add(a[1], b[1])};
    }
    static Hits either(Hits a, Hits b) { return a | b; }
    static unsigned bits(Hits hits) { return hits; }
    static Hits divides(Dividend n, Divisors d) {
        divide_slowly(n, width);
        return unsigned{n % d[0] == 0} | unsigned{n % d[1] == 0} << 1;
    }
    static Hits divides_by_estimate(Dividend n, Divisors d) { return divides(n, d); }

  private:
    static std::int32_t wrapping_add(std::int32_t a, std::int32_t b) {
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
    }
};

// Turns for one number and for two alike: two estimated blocks.
using SlowBlocks = Blocks<SlowLanes, Turns{1, 0, 0, 2, 0, 2}>;

}  // namespace

// The search's own last divisors, one at a time, as slow.
std::int32_t scalar::smallest_divisor_from(std::int32_t n, std::int32_t d) {
    while (n % d != 0) {
        divide_slowly(n, 1);
        ++d;
    }
    divide_slowly(n, 1);
    return d;
}

void primes_between(std::int32_t first, std::int32_t last, PrimeSink sink) {
    if (const char* gate_name = std::getenv("PRIMES_SHOWN_GATE")) {
        gate.pipe = std::fopen(gate_name, "r");
    }
    primes_in<SlowBlocks>(first, last,
                          {[](void* context, std::int32_t prime) {
                               ++gate.found;
                               gate.divisions_since_found = 0;
                               const auto& sink = *static_cast<PrimeSink*>(context);
                               return sink.take(sink.context, prime);
                           },
                           &sink});
    if (gate.pipe) {
        std::fclose(gate.pipe);
        gate.pipe = nullptr;
    }
}

}  // namespace primes
