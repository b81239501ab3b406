// The alarm of alarm.hpp as a thread that sleeps until the time set. The
// thread is started with pthread_create, which says that the system refuses it
// by its result: std::thread says so by an exception, and where memory is
// short there is none to be had for one, and the program ends by SIGABRT.

#include <pthread.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <new>
#include <optional>

#include "alarm.hpp"

namespace primes {

namespace {

class AlarmThread final : public Alarm {
  public:
    explicit AlarmThread(std::function<void()> ring) : ring_(std::move(ring)) {}

    // Its memory from malloc, none where there is none: the C++ library's own
    // nothrow new throws and catches inside, and short of memory there is no
    // exception to be had either.
    static void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size); }
    static void operator delete(void* memory) noexcept { std::free(memory); }

    // Starts the thread; false where the system refuses it.
    bool start() {
        started_ = pthread_create(&thread_, nullptr, &AlarmThread::run_on_thread, this) == 0;
        return started_;
    }

    ~AlarmThread() override {
        if (!started_) {
            return;
        }
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_one();
        pthread_join(thread_, nullptr);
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
    static void* run_on_thread(void* alarm) {
        static_cast<AlarmThread*>(alarm)->run();
        return nullptr;
    }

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
    bool started_ = false;
    pthread_t thread_{};
};

}  // namespace

std::unique_ptr<Alarm> alarm_thread(std::function<void()> ring) {
    std::unique_ptr<AlarmThread> alarm(new (std::nothrow) AlarmThread(std::move(ring)));
    if (!alarm || !alarm->start()) {
        return nullptr;
    }
    return alarm;
}

}  // namespace primes
