// The alarm of alarm.hpp as a thread that sleeps until the time set.

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "alarm.hpp"

namespace primes {

namespace {

class AlarmThread final : public Alarm {
  public:
    explicit AlarmThread(std::function<void()> ring) : ring_(std::move(ring)), thread_([this] { run(); }) {}

    ~AlarmThread() override {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_one();
        thread_.join();
    }

    void set(Clock::time_point at) override {
        bool sooner;
        {
            std::lock_guard lock(mutex_);
            sooner = !at_ || at < *at_;
            at_ = at;
        }
        // A thread waiting for an earlier time finds the later one when it
        // wakes, and waits on: the output, whose every batch comes later than
        // the one before, wakes it only when it sleeps with no time set.
        if (sooner) {
            changed_.notify_one();
        }
    }

  private:
    void run() {
        std::unique_lock lock(mutex_);
        while (!stopping_) {
            if (!at_) {
                changed_.wait(lock);
                continue;
            }
            const Clock::time_point at = *at_;
            changed_.wait_until(lock, at);
            // Woken early, or set again meanwhile: wait on for the time now set.
            if (stopping_ || at_ != at || Clock::now() < at) {
                continue;
            }
            at_.reset();
            // Unlocked, so that the one who rings may set the alarm again.
            lock.unlock();
            ring_();
            lock.lock();
        }
    }

    std::function<void()> ring_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<Clock::time_point> at_;  // none while the alarm is not set
    bool stopping_ = false;
    std::thread thread_;  // last: it starts once the rest is ready
};

}  // namespace

std::unique_ptr<Alarm> alarm_thread(std::function<void()> ring) {
    return std::make_unique<AlarmThread>(std::move(ring));
}

}  // namespace primes
