// The alarm thread on the real clock. Only when a ring may come is checked,
// never how soon after its time it comes: a busy machine may make it late.

#include "alarm.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace {

using Clock = primes::Alarm::Clock;
using std::chrono::hours;
using std::chrono::milliseconds;

// Long enough for any machine to have rung; the test fails only past it.
constexpr auto patience = std::chrono::seconds(60);

// Sets a new alarm to each time in turn, from now on, with a pause between
// them for its thread to fall asleep until the time set (were the thread
// slower, it would find the next time set, and pass all the same); returns
// when it first rang, or nothing if it had not within the patience.
std::optional<Clock::duration> first_ring(const std::vector<Clock::duration>& times) {
    std::promise<Clock::time_point> rang;
    auto first = rang.get_future();
    bool rung = false;  // the thread's own: set_value may be called once only
    const Clock::time_point start = Clock::now();
    const auto alarm = primes::alarm_thread([&rang, &rung] {
        if (!std::exchange(rung, true)) {
            rang.set_value(Clock::now());
        }
    });
    for (std::size_t i = 0; i < times.size(); ++i) {
        if (i > 0) {
            std::this_thread::sleep_for(milliseconds(100));
        }
        alarm->set(start + times[i]);
    }
    if (first.wait_for(patience) != std::future_status::ready) {
        return std::nullopt;
    }
    return first.get() - start;
}

TEST(AlarmThread, RingsOnceTheLastTimeSetHasCome) {
    struct Case {
        const char* what;
        std::vector<Clock::duration> times;  // set in turn, 100 ms apart
    };
    // clang-format off
    const Case cases[] = {
        {"one time",                                     {milliseconds(20)}},
        {"a later time, set before the first has come",  {milliseconds(150), milliseconds(300)}},
        {"a sooner time, while it sleeps for the hour",  {hours(1), milliseconds(110)}},
    };
    // clang-format on
    for (const Case& c : cases) {
        const auto rang = first_ring(c.times);
        ASSERT_TRUE(rang) << c.what << ": no ring";
        EXPECT_GE(*rang, c.times.back()) << c.what << ": rang before the time set";
    }
}

TEST(AlarmThread, RingsAgainWhenSetFromItsRing) {
    std::promise<void> second;
    auto rung_twice = second.get_future();
    int rings = 0;
    primes::Alarm* alarm = nullptr;
    std::mutex ready;
    std::unique_lock hold(ready);  // the ring waits until `alarm` is set
    const auto owned = primes::alarm_thread([&] {
        std::lock_guard lock(ready);
        if (++rings == 1) {
            alarm->set(Clock::now() + milliseconds(1));
        } else if (rings == 2) {
            second.set_value();
        }
    });
    alarm = owned.get();
    alarm->set(Clock::now());
    hold.unlock();
    EXPECT_EQ(rung_twice.wait_for(patience), std::future_status::ready);
}

TEST(AlarmThread, StopsWithoutWaitingForTheTimeSet) {
    auto alarm = primes::alarm_thread([] {});
    alarm->set(Clock::now() + hours(1));
    std::this_thread::sleep_for(milliseconds(100));  // for its thread to fall asleep for the hour
    // Destroyed on a thread of its own, so that an alarm that would wait for
    // the hour fails the test rather than hangs it.
    const auto stopped = std::make_shared<std::promise<void>>();
    auto done = stopped->get_future();
    std::thread([alarm = std::move(alarm), stopped]() mutable {
        alarm.reset();
        stopped->set_value();
    }).detach();
    EXPECT_EQ(done.wait_for(patience), std::future_status::ready) << "still asleep for the hour";
}

}  // namespace
