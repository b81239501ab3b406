// When the texts printed to a screen reach it, on a clock that the test sets.
// The promise: each text shows at most 10 ms after it was printed (half of the
// 1/50 s that a person is promised; the rest is the system's and the terminal's),
// however long the wait for the next text; the texts printed meanwhile go out
// together, in writes of at most 2 KiB that hold whole texts.

#include "output.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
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
    const char* show(std::string_view batch) override {
        writes_.push_back({clock_, std::string(batch)});
        return nullptr;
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

// The alarm as the output's thread keeps it, rung by the test as its clock
// passes the time set.
class ManualAlarm final : public primes::Alarm {
  public:
    explicit ManualAlarm(std::optional<Clock::time_point>& at) : at_(at) {}
    void set(Clock::time_point at) override { at_ = at; }

  private:
    std::optional<Clock::time_point>& at_;
};

enum class AlarmStart { succeeds, is_refused };

// An alarm that cannot start, as where the system refuses a thread (a process
// limit reached).
std::unique_ptr<primes::Alarm> refused_alarm(const std::function<void()>&) { return nullptr; }

// Prints one listing text after each wait, for the numbers from `first` on, and
// flushes with the last; the first wait stands for the typing of the number.
// Checks that the screen got every text whole, in order, and nothing else.
Timeline print_after(const std::vector<microseconds>& waits, int first = 2,
                     AlarmStart alarm_start = AlarmStart::succeeds) {
    Clock::time_point clock{std::chrono::hours(1)};
    std::optional<Clock::time_point> alarm;
    Timeline run;
    const auto manual_alarm = [&alarm](const std::function<void()>&) {
        return std::make_unique<ManualAlarm>(alarm);
    };
    RecordingScreen screen(clock, run.writes);
    primes::Output out(
        &screen, [&clock] { return clock; },
        alarm_start == AlarmStart::succeeds ? primes::Output::AlarmStarter(manual_alarm) : &refused_alarm);
    std::string expected;
    std::vector<std::size_t> text_ends;
    for (std::size_t i = 0; i < waits.size(); ++i) {
        const Clock::time_point next_text = clock + waits[i];
        while (alarm && *alarm <= next_text) {  // rings once for each time set
            clock = *alarm;
            alarm.reset();
            out.show_due();
        }
        clock = next_text;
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

// `count` pairs of waits: a prime tested mostly alone, then one tested beside it.
std::vector<microseconds> alternating(int count, microseconds lead, microseconds partner) {
    std::vector<microseconds> waits;
    for (int i = 0; i < count; ++i) {
        waits.insert(waits.end(), {lead, partner});
    }
    return waits;
}

// A table's line: what the listing does, and the waits between its texts.
struct Schedule {
    const char* what;
    std::vector<microseconds> waits;
};

// Listings of every pace, each a test of the promise.
const std::vector<Schedule>& every_pace() {
    // clang-format off
    static const std::vector<Schedule> cases = {
        // what the listing does                     the waits between texts
        {"steady primes, 100 us apart",              typed + steady(3000, microseconds(100))},
        {"waits doubling from 10 us to 41 ms",       typed + std::vector<microseconds>{
                                                         microseconds(10), microseconds(20), microseconds(40), microseconds(80),
                                                         microseconds(160), microseconds(320), microseconds(640),
                                                         microseconds(1280), microseconds(2560), microseconds(5120),
                                                         microseconds(10240), microseconds(20480), microseconds(40960)}},
        {"two numbers a turn: long, short, ...",     typed + alternating(50, milliseconds(30), microseconds(5))},
        {"two numbers a turn, fast",                 typed + alternating(500, microseconds(900), microseconds(2))},
        {"a long wait after many short ones",        typed + steady(500, microseconds(100)) + steady(1, std::chrono::seconds(1)) +
                                                         steady(10, microseconds(100))},
        {"pairs, then each number alone, longer",    typed + alternating(20, milliseconds(4), microseconds(3)) +
                                                         steady(20, milliseconds(11))},
        {"many waits of exactly the limit",          typed + steady(100, milliseconds(10))},
    };
    // clang-format on
    return cases;
}

TEST(Pacing, EachTextShowsWithinTheLimitWhateverTheWaits) {
    for (const Schedule& c : every_pace()) {
        EXPECT_LE(latest(print_after(c.waits)), age_limit) << c.what;
    }
}

TEST(Pacing, WithoutAThreadForTheAlarmEachTextGoesOutAsItIsPrinted) {
    for (const Schedule& c : every_pace()) {
        const Timeline run = print_after(c.waits, 2, AlarmStart::is_refused);
        EXPECT_EQ(latest(run), Clock::duration::zero()) << c.what;
        EXPECT_EQ(run.writes.size(), c.waits.size()) << c.what << ": one write a text";
    }
}

TEST(Pacing, ALongWaitAtAnyPointOfABatchStillFits) {
    for (const microseconds wait : {microseconds(100), microseconds(550), microseconds(1300)}) {
        for (int before_the_wait = 1; before_the_wait <= 30; ++before_the_wait) {
            const Timeline run = print_after(typed + steady(before_the_wait, wait) +
                                             steady(1, std::chrono::seconds(2)) + steady(10, wait));
            EXPECT_LE(latest(run), age_limit)
                << "texts " << wait.count() << " us apart, a wait of 2 s after text " << before_the_wait;
        }
    }
}

TEST(Pacing, TextsFoundCloseTogetherShareWrites) {
    struct Case {
        Schedule schedule;
        std::size_t most_writes;
    };
    // clang-format off
    const Case cases[] = {
        // what the listing does           the waits between texts                                         at most, writes
        {{"steady primes, 100 us apart",   typed + steady(3000, microseconds(100))},                        3000 / 50},
        {{"two numbers a turn, fast",      typed + alternating(1500, microseconds(200), microseconds(2))},  3000 / 20},
    };
    // clang-format on
    for (const Case& c : cases) {
        EXPECT_LE(print_after(c.schedule.waits).writes.size(), c.most_writes) << c.schedule.what;
    }
}

TEST(Pacing, TextsThatTakeLongGoOutAsTheyArePrinted) {
    // clang-format off
    const Schedule cases[] = {
        // what the listing does                 the waits between texts
        {"steady primes, 30 ms apart",           typed + steady(100, milliseconds(30))},
        {"two numbers a turn: long, short, ...", typed + alternating(50, milliseconds(30), microseconds(5))},
        {"two numbers a turn, 2 ms a test",      typed + alternating(50, milliseconds(2), microseconds(5))},
    };
    // clang-format on
    for (const Schedule& c : cases) {
        EXPECT_EQ(latest(print_after(c.waits)), Clock::duration::zero()) << c.what;
    }
}

TEST(Pacing, AHeldBatchShowsWhenItsFirstTextTurns10msOld) {
    // Texts 100 us apart, then none for 2 s: the batch held at the long wait
    // goes out when its first text is 10 ms old, with every text up to then.
    const Timeline run = print_after(typed + steady(50, microseconds(100)) +
                                     steady(1, std::chrono::seconds(2)) + steady(5, microseconds(100)));
    const auto first_held = static_cast<std::size_t>(
        std::find_if(run.texts.begin(), run.texts.end(), [](const Text& t) { return t.shown > t.printed; }) -
        run.texts.begin());
    ASSERT_LT(first_held, 50u);
    EXPECT_EQ(run.texts[first_held].shown, run.texts[first_held].printed + age_limit);
    EXPECT_EQ(run.texts[49].shown, run.texts[first_held].shown) << "the last text before the long wait";
}

TEST(Pacing, TextsFoundTogetherGoOutInFullWritesOfAtMost2KiB) {
    // 16-byte texts a microsecond apart: 2 KiB fill long before any text ages.
    const Timeline run = print_after(typed + steady(1000, microseconds(1)), 16777213);
    ASSERT_GT(run.writes.size(), 2u);
    for (std::size_t i = 0; i < run.writes.size(); ++i) {
        const std::size_t size = run.writes[i].bytes.size();
        EXPECT_LE(size, write_limit) << "write " << i;
        if (i > 1 &&
            i + 1 < run.writes.size()) {  // the two texts after the typing, and the flushed rest, go alone
            EXPECT_GT(size, write_limit - 16) << "write " << i << " leaves room for another text";
        }
    }
}

}  // namespace
