#pragma once

// An alarm: a call made once a set time has come, while the program goes on
// with its work. The output sets one for each batch of texts it holds back, so
// that the batch reaches the screen in time however long the next text takes.

#include <chrono>
#include <functional>
#include <memory>

namespace primes {

class Alarm {
  public:
    using Clock = std::chrono::steady_clock;

    virtual ~Alarm() = default;

    // Rings once the time last set has come, sooner or later than the one set
    // before it: each set replaces the time. Each ring is one call, made after
    // the alarm was set.
    virtual void set(Clock::time_point at) = 0;
};

// An alarm that calls `ring` on a thread of its own; destroying it stops the
// thread, and waits for a ring under way to end. None where the system
// refuses the thread, or the memory for it.
std::unique_ptr<Alarm> alarm_thread(std::function<void()> ring);

}  // namespace primes
