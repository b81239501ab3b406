// When the texts printed to a screen reach it, on a clock that the test sets.
// The promise: each text shows at most 10 ms after it was printed (half of the
// 1/50 s that a person is promised; the rest is the system's and the terminal's),
// as long as no wait for a text is more than eight times as long as the wait
// before it; the texts printed meanwhile go out together, in writes of at most
// 2 KiB that hold whole texts.

#include "output.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using Clock = primes::Output::Clock;
using std::chrono::microseconds;
using std::chrono::milliseconds;

constexpr char listing_text[] = "\xBC\xD2\xBC\xF6 : %d ";  // "소수 : %d "
constexpr milliseconds age_limit{10};
constexpr std::size_t write_limit = 2048;

struct Write {
    Clock::time_point at;
    std::string bytes;
};

// A screen that takes every write and notes when it came.
class RecordingScreen final : public primes::Screen {
  public:
    RecordingScreen(const Clock::time_point& clock, std::vector<Write>& writes)
        : clock_(clock), writes_(writes) {}
    std::string_view as_shown(std::string_view text) override { return text; }
    std::string show(std::string_view batch) override {
        writes_.push_back({clock_, std::string(batch)});
        return {};
    }

  private:
    const Clock::time_point& clock_;
    std::vector<Write>& writes_;
};

struct Text {
    Clock::time_point printed, shown;
};

struct Timeline {
    std::vector<Text> texts;
    std::vector<Write> writes;
};

// Prints one listing text after each wait, for the numbers from `first` on, and
// flushes with the last; the first wait stands for the typing of the number.
// Checks that the screen got every text whole, in order, and nothing else.
Timeline print_after(const std::vector<microseconds>& waits, int first = 2) {
    Clock::time_point clock{std::chrono::hours(1)};
    Timeline run;
    primes::Output out(std::make_unique<RecordingScreen>(clock, run.writes), [&clock] { return clock; });
    std::string expected;
    std::vector<std::size_t> text_ends;
    for (std::size_t i = 0; i < waits.size(); ++i) {
        clock += waits[i];
        const int number = first + static_cast<int>(i);
        out.print(listing_text, number);
        char text[32];
        expected.append(text,
                        static_cast<std::size_t>(std::snprintf(text, sizeof text, listing_text, number)));
        text_ends.push_back(expected.size());
        run.texts.push_back({clock, {}});
    }
    out.flush();
    EXPECT_EQ(out.lost(), "");

    std::string shown;
    std::size_t text = 0;
    for (const Write& write : run.writes) {
        shown += write.bytes;
        EXPECT_TRUE(std::binary_search(text_ends.begin(), text_ends.end(), shown.size()))
            << "a write ends inside a text, at byte " << shown.size();
        for (; text < text_ends.size() && text_ends[text] <= shown.size(); ++text) {
            run.texts[text].shown = write.at;
        }
    }
    EXPECT_EQ(shown, expected) << "the screen gets every text, in order";
    return run;
}

Clock::duration latest(const Timeline& run) {
    Clock::duration latest{};
    for (const Text& text : run.texts) {
        latest = std::max(latest, text.shown - text.printed);
    }
    return latest;
}

// `count` texts, each `wait` after the one before.
std::vector<microseconds> steady(int count, microseconds wait) {
    return std::vector<microseconds>(count, wait);
}

std::vector<microseconds> operator+(std::vector<microseconds> a, const std::vector<microseconds>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const std::vector<microseconds> typed = {std::chrono::seconds(1)};

TEST(Pacing, EachTextShowsWithinTheLimitWhileNoWaitGrowsMoreThanEightfold) {
    struct Case {
        const char* schedule;
        std::vector<microseconds> waits;
    };
    // clang-format off
    const Case cases[] = {
        // what the scan does                    the waits between texts
        {"steady primes, 100 us apart",          typed + steady(3000, microseconds(100))},
        {"waits doubling from 10 us to 41 ms",   typed + std::vector<microseconds>{
                                                     microseconds(10), microseconds(20), microseconds(40), microseconds(80),
                                                     microseconds(160), microseconds(320), microseconds(640),
                                                     microseconds(1280), microseconds(2560), microseconds(5120),
                                                     microseconds(10240), microseconds(20480), microseconds(40960)}},
    };
    // clang-format on
    for (const Case& c : cases) {
        EXPECT_LE(latest(print_after(c.waits)), age_limit) << c.schedule;
    }
}

TEST(Pacing, AnEightfoldWaitAtAnyPointOfABatchStillFits) {
    // Texts 0.55 ms apart go out in batches of 12: the eleventh waits for the
    // next text with the batch 5.5 ms old, when an eightfold wait (4.4 ms) takes
    // it to 9.9 ms, the last moment that still fits. Texts 1.3 ms apart each go
    // out at once: eight times 1.3 ms is past the limit.
    for (const microseconds wait : {microseconds(100), microseconds(550), microseconds(1300)}) {
        for (int before_the_jump = 1; before_the_jump <= 30; ++before_the_jump) {
            const Timeline run =
                print_after(typed + steady(before_the_jump, wait) + steady(1, 8 * wait) + steady(10, wait));
            EXPECT_LE(latest(run), age_limit)
                << "texts " << wait.count() << " us apart, an eightfold wait after text " << before_the_jump;
        }
    }
}

TEST(Pacing, SteadyPrimesShareWrites) {
    // Primes 100 us apart: ninety-odd of them in each 10 ms.
    const Timeline run = print_after(typed + steady(3000, microseconds(100)));
    EXPECT_LT(run.writes.size(), 3000u / 50);
}

TEST(Pacing, AWaitBeyondEightfoldShowsTheBatchLateWithTheNextText) {
    // Texts 1 ms apart go out in threes. The first of a batch waits for the
    // next text, 1 ms later, and that one for a third, which it expects within
    // 8 ms and gets after 9.5 ms. The batch shows with that third text, 10.5 ms after
    // its first was printed: late, as the rule allows for such a wait.
    const Timeline run = print_after(typed + steady(5, milliseconds(1)) + steady(1, microseconds(9500)) +
                                     steady(3, milliseconds(1)));
    EXPECT_EQ(latest(run), microseconds(10500));
    const Text& first_of_batch = run.texts[4];
    EXPECT_EQ(first_of_batch.shown, run.texts[6].printed) << "shown with the text after the long wait";
}

TEST(Pacing, TextsFoundTogetherGoOutInFullWritesOfAtMost2KiB) {
    // 16-byte texts a microsecond apart: 2 KiB fill long before any text ages.
    const Timeline run = print_after(typed + steady(1000, microseconds(1)), 16777213);
    ASSERT_GT(run.writes.size(), 2u);
    for (std::size_t i = 0; i < run.writes.size(); ++i) {
        const std::size_t size = run.writes[i].bytes.size();
        EXPECT_LE(size, write_limit) << "write " << i;
        if (i > 0 && i + 1 < run.writes.size()) {  // the first text, and the flushed rest, go alone
            EXPECT_GT(size, write_limit - 16) << "write " << i << " leaves room for another text";
        }
    }
}

}  // namespace
