// Every number below 2^24 through a variant's listing and its prime test,
// against a sieve: where the lanes' turns meet, where a lead takes a partner
// and where each ends, moves with every change to the turns, and a table of
// cases cannot follow it. Each range listed starts at an offset of its own
// (lengths vary from range to range), so that the listing starts at odd and
// even numbers, primes and composites, inside and outside a pair.
//
// usage: every_number_test [--all | VARIANT...]
// The chosen variant; with --all every variant with lanes that runs here (the
// plain loop would take hours); or those named, as avx2 or avx512-Intel. The
// ranges are spread over std::thread::hardware_concurrency() threads. Exit status 0 when nothing
// was wrong; each variant's counts on standard output.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "divisor_variants.hpp"

namespace {

constexpr std::int32_t limit = 1 << 24;  // every number below it

// The smallest prime factor of each number below limit, 0 for a prime (and
// for 0 and 1). Every composite below 2^24 has one below 2^12.
std::vector<std::uint16_t> smallest_factors() {
    std::vector<std::uint16_t> factor(limit, 0);
    for (std::int32_t p = 2; p * p < limit; ++p) {
        if (factor[p] != 0) {
            continue;
        }
        for (std::int32_t multiple = p * p; multiple < limit; multiple += p) {
            if (factor[multiple] == 0) {
                factor[multiple] = static_cast<std::uint16_t>(p);
            }
        }
    }
    return factor;
}

struct Range {
    std::int32_t first, last;
};

// Ranges from 2 to limit - 1 whose lengths run through 1 to 7919 in an order
// that is not regular, so that their starts fall on every kind of number.
// The last ones are the longest to search: handed out first, they keep the
// threads busy to the end.
std::vector<Range> ranges() {
    std::vector<Range> all;
    std::uint32_t state = 1;
    for (std::int32_t first = 2; first < limit;) {
        state = state * 1103515245U + 12345U;
        const auto length = static_cast<std::int32_t>((state >> 8) % 7919 + 1);
        const std::int32_t last = std::min(limit - 1, first + length - 1);
        all.push_back({first, last});
        first = last + 1;
    }
    std::reverse(all.begin(), all.end());
    return all;
}

struct Counts {
    std::int64_t numbers = 0, primes = 0, wrong_listings = 0, wrong_divisors = 0;

    Counts& operator+=(const Counts& more) {
        numbers += more.numbers;
        primes += more.primes;
        wrong_listings += more.wrong_listings;
        wrong_divisors += more.wrong_divisors;
        return *this;
    }
};

struct Listing {
    std::vector<std::int32_t> primes;
};

bool take(void* context, std::int32_t prime) {
    static_cast<Listing*>(context)->primes.push_back(prime);
    return true;
}

// One range through the variant: its listing against the sieve's primes of the
// range, and the prime test of each of its numbers against the sieve.
Counts check(const primes::DivisorVariant& variant, const std::vector<std::uint16_t>& factor, Range range,
             std::mutex& report) {
    Counts counts;
    Listing listing;
    variant.primes_between(range.first, range.last, {take, &listing});
    std::vector<std::int32_t> expected;
    for (std::int32_t n = range.first; n <= range.last; ++n) {
        ++counts.numbers;
        if (factor[n] == 0) {
            expected.push_back(n);
        }
        const std::int32_t divisor = variant.smallest_divisor(n);
        if (divisor != (factor[n] == 0 ? n : factor[n])) {
            if (counts.wrong_divisors++ == 0) {
                const std::lock_guard<std::mutex> lock(report);
                std::printf("%s%s%s: smallest divisor of %d given as %d\n", variant.name,
                            *variant.tuned_for != '\0' ? " for " : "", variant.tuned_for, n, divisor);
            }
        }
    }
    counts.primes = static_cast<std::int64_t>(listing.primes.size());
    if (listing.primes != expected) {
        counts.wrong_listings = 1;
        const auto [listed, sieved] =
            std::mismatch(listing.primes.begin(), listing.primes.end(), expected.begin(), expected.end());
        const std::lock_guard<std::mutex> lock(report);
        std::printf("%s%s%s: the primes of [%d, %d] listed wrong: %d where the sieve has %d\n", variant.name,
                    *variant.tuned_for != '\0' ? " for " : "", variant.tuned_for, range.first, range.last,
                    listed == listing.primes.end() ? -1 : *listed, sieved == expected.end() ? -1 : *sieved);
    }
    return counts;
}

Counts check_every_number(const primes::DivisorVariant& variant, const std::vector<std::uint16_t>& factor,
                          const std::vector<Range>& all, unsigned threads) {
    std::atomic<std::size_t> next{0};
    std::mutex merge, report;
    Counts total;
    std::vector<std::thread> workers;
    for (unsigned t = 0; t < threads; ++t) {
        workers.emplace_back([&] {
            Counts mine;
            for (std::size_t k; (k = next.fetch_add(1)) < all.size();) {
                mine += check(variant, factor, all[k], report);
            }
            const std::lock_guard<std::mutex> lock(merge);
            total += mine;
        });
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    return total;
}

// Whether the command line asks for this variant.
bool asked_for(const primes::DivisorVariant& variant, int argc, char** argv) {
    if (argc == 1) {
        return &variant == &primes::chosen_divisor_variant();
    }
    std::string name = variant.name;
    if (*variant.tuned_for != '\0') {
        name = name + "-" + variant.tuned_for;
    }
    return std::any_of(argv + 1, argv + argc, [&name](const char* arg) {
        return std::strcmp(arg, "--all") == 0 || name == arg;
    });
}

}  // namespace

int main(int argc, char** argv) {
    const unsigned threads = std::max(1U, std::thread::hardware_concurrency());
    const std::vector<std::uint16_t> factor = smallest_factors();
    const std::vector<Range> all = ranges();
    // The sieve's own count, against the known one: 1077871 primes below 2^24.
    const auto sieved = std::count(factor.begin() + 2, factor.end(), 0);
    std::printf("%zu ranges of 1 to 7919 numbers, %u threads, %ld primes below 2^24 in the sieve\n", all.size(),
                threads, static_cast<long>(sieved));
    bool right = sieved == 1077871;
    int checked = 0;
    for (const primes::DivisorVariant& variant : primes::divisor_variants()) {
        const bool chosen = &variant == &primes::chosen_divisor_variant();
        if (!variant.runs_here() || variant.primes_between == primes::scalar::primes_between ||
            !asked_for(variant, argc, argv)) {
            continue;
        }
        const auto start = std::chrono::steady_clock::now();
        const Counts counts = check_every_number(variant, factor, all, threads);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("%s%s%s%s: %lld numbers, %lld primes listed, %lld ranges listed wrong, %lld wrong divisors "
                    "(%.0f s)\n",
                    variant.name, *variant.tuned_for != '\0' ? " for " : "", variant.tuned_for,
                    chosen ? " (chosen)" : "", static_cast<long long>(counts.numbers),
                    static_cast<long long>(counts.primes), static_cast<long long>(counts.wrong_listings),
                    static_cast<long long>(counts.wrong_divisors), seconds);
        std::fflush(stdout);
        right = right && counts.numbers == limit - 2 && counts.primes == sieved && counts.wrong_listings == 0 &&
                counts.wrong_divisors == 0;
        ++checked;
    }
    if (checked == 0) {
        std::puts("no variant with lanes runs here");
        return 1;
    }
    return right ? 0 : 1;
}
