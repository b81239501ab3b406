// The alarm thread on the real clock. Only when a ring may come is checked,
// never how soon after its time it comes: a busy machine may make it late.

#include "alarm.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Clock = primes::Alarm::Clock;
using std::chrono::hours;
using std::chrono::milliseconds;

// Long enough for any machine to have rung; the test fails only past it.
constexpr auto patience = std::chrono::seconds(60);

// The times of the rings, and a future for the first of them.
struct Rings {
    std::mutex mutex;
    std::vector<Clock::time_point> at;
    std::promise<void> first;

    std::function<void()> recorder() {
        return [this] {
            std::lock_guard lock(mutex);
            at.push_back(Clock::now());
            if (at.size() == 1) {
                first.set_value();
            }
        };
    }
};

TEST(AlarmThread, RingsOnceItsTimeHasCome) {
    Rings rings;
    auto first = rings.first.get_future();
    const auto alarm = primes::alarm_thread(rings.recorder());
    const Clock::time_point at = Clock::now() + milliseconds(20);
    alarm->set(at);
    ASSERT_EQ(first.wait_for(patience), std::future_status::ready);
    std::lock_guard lock(rings.mutex);
    EXPECT_GE(rings.at.front(), at);
}

TEST(AlarmThread, SetAgainRingsAtTheLaterTime) {
    Rings rings;
    auto first = rings.first.get_future();
    const auto alarm = primes::alarm_thread(rings.recorder());
    alarm->set(Clock::now() + milliseconds(10));
    const Clock::time_point later = Clock::now() + milliseconds(60);
    alarm->set(later);
    ASSERT_EQ(first.wait_for(patience), std::future_status::ready);
    std::lock_guard lock(rings.mutex);
    EXPECT_GE(rings.at.front(), later);
}

TEST(AlarmThread, ASoonerTimeWakesAnAlarmWaitingForALaterOne) {
    Rings rings;
    auto first = rings.first.get_future();
    const auto alarm = primes::alarm_thread(rings.recorder());
    alarm->set(Clock::now() + hours(1));
    // Time for the thread to fall asleep for the hour; were it slower, it would
    // find the sooner time set and pass all the same.
    std::this_thread::sleep_for(milliseconds(100));
    alarm->set(Clock::now() + milliseconds(10));
    EXPECT_EQ(first.wait_for(patience), std::future_status::ready) << "still asleep for the hour";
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
    const Clock::time_point start = Clock::now();
    {
        const auto alarm = primes::alarm_thread([] {});
        alarm->set(start + hours(1));
    }
    EXPECT_LT(Clock::now() - start, patience);
}

}  // namespace
