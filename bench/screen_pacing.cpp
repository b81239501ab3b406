// How late the texts of a listing reach a screen, with the real lanes and the
// real clock: for every variant that runs here, the primes of a range near
// 10^8, 10^9 and 2^31 - 1 go through the program's output to a screen that
// notes when each write comes. A person is promised each prime on the screen
// at most 1/50 s after it is found; of that, the output takes 1/100 s.
//
// usage: screen_pacing [SECONDS]
//   SECONDS: each variant lists each range until the first prime found after
//            this many seconds (default 3)
//
// Prints, for each variant and range, the primes listed, the worst lateness
// (from a text's printing to the write that takes it) and the count of texts
// later than 20 ms. Ends with status 1 if any text was later than that.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "divisor_variants.hpp"
#include "output.hpp"

namespace {

using Clock = primes::Output::Clock;
using std::chrono::duration;
using std::chrono::milliseconds;

constexpr char listing_text[] = "\xBC\xD2\xBC\xF6 : %d ";  // "소수 : %d "
constexpr std::string_view listing_start = "\xBC\xD2\xBC\xF6 : ";
constexpr auto promised = milliseconds(20);

// Takes every write and notes, for each text in it, when it came.
class RecordingScreen final : public primes::Screen {
  public:
    explicit RecordingScreen(std::vector<Clock::time_point>& shown) : shown_(shown) {}
    std::string_view as_shown(std::string_view text) override { return text; }
    const char* show(std::string_view batch) override {
        const Clock::time_point now = Clock::now();
        for (std::size_t at = batch.find(listing_start); at != std::string_view::npos;
             at = batch.find(listing_start, at + 1)) {
            shown_.push_back(now);
        }
        return nullptr;
    }

  private:
    std::vector<Clock::time_point>& shown_;
};

struct Listing {
    primes::Output* out;
    std::vector<Clock::time_point> printed;
    Clock::time_point stop_at;
};

struct Range {
    const char* name;
    std::int32_t first, last;
};

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 3.0;
    if (!(seconds > 0)) {
        std::fprintf(stderr, "usage: screen_pacing [SECONDS]\n");
        return 2;
    }
    const Range ranges[] = {{"10^8", 100000000, 100400000},
                            {"10^9", 1000000000, 1000100000},
                            {"2^31 - 1", 2147400000, 2147483647}};
    std::printf("%-10s %-6s %-9s %7s %12s %10s\n", "variant", "tuning", "range", "primes", "worst (ms)",
                "> 20 ms");
    int late_in_all = 0;
    for (const primes::DivisorVariant& variant : primes::divisor_variants()) {
        if (!variant.runs_here()) {
            continue;
        }
        for (const Range& range : ranges) {
            std::vector<Clock::time_point> shown;
            Listing listing;
            {
                RecordingScreen screen(shown);
                primes::Output out(&screen);
                listing.out = &out;
                listing.stop_at =
                    Clock::now() + std::chrono::duration_cast<Clock::duration>(duration<double>(seconds));
                variant.primes_between(range.first, range.last,
                                       {[](void* context, std::int32_t prime) {
                                            auto& listing = *static_cast<Listing*>(context);
                                            listing.printed.push_back(Clock::now());
                                            listing.out->print(listing_text, prime);
                                            return listing.printed.back() < listing.stop_at;
                                        },
                                        &listing});
                out.flush();
            }
            if (shown.size() != listing.printed.size()) {
                std::fprintf(stderr, "screen_pacing: %zu texts printed, %zu shown\n", listing.printed.size(),
                             shown.size());
                return 1;
            }
            Clock::duration worst{};
            int late = 0;
            for (std::size_t i = 0; i < shown.size(); ++i) {
                worst = std::max(worst, shown[i] - listing.printed[i]);
                late += shown[i] - listing.printed[i] > promised;
            }
            late_in_all += late;
            std::printf("%-10s %-6s %-9s %7zu %12.3f %10d\n", variant.name,
                        *variant.tuned_for ? variant.tuned_for : "any", range.name, shown.size(),
                        duration<double, std::milli>(worst).count(), late);
            std::fflush(stdout);
        }
    }
    return late_in_all == 0 ? 0 : 1;
}
