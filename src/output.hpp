#pragma once

// Where the program's output goes. Into a file or a pipe, the texts go out as
// the program wrote them, in 8 KiB blocks of the output's own, whose unwritten
// rest a write that would block leaves to the next try. On a screen (a terminal, a Windows
// console) a person watches the listing grow: there the texts show in the
// screen's own character set, each written at most 1/100 s after it was
// printed, however long the program then works before its next text (of the
// 1/50 s a person is promised, the rest is the system's and the screen's). The
// texts printed in between go out together, in one write of at most 2 KiB.
// That takes an alarm on a thread of its own; where the system refuses the
// thread, each text goes out alone, as it is printed, and the promise holds.
// The output takes no memory beyond its own: short of memory, it still works.

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>

#include "alarm.hpp"
#include "screen.hpp"

namespace primes {

class Output {
  public:
    using Clock = Alarm::Clock;
    // Starts an alarm that calls `ring`; none where the system refuses what
    // the alarm needs.
    using AlarmStarter = std::function<std::unique_ptr<Alarm>(std::function<void()> ring)>;

    // Looks at where standard output leads; call before anything is written.
    Output();
    // Writes to the given screen, which outlives the output (none: standard
    // output, as a file), reads the time from `now` and, for a screen, starts
    // an alarm to call show_due, by default an alarm thread; tests give their
    // own.
    explicit Output(Screen* screen, std::function<Clock::time_point()> now = &Clock::now,
                    const AlarmStarter& start_alarm = &alarm_thread);
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    // One text, formatted as printf does.
    [[gnu::format(printf, 2, 3)]] void print(const char* format, ...);

    // Everything printed so far leaves the program.
    void flush();

    // Shows the texts held back once the first of them has waited its time; the
    // alarm's call.
    void show_due();

    // Why the output was lost, in the system's words; empty while every write
    // has succeeded. Once it is lost, nothing more is written.
    std::string_view lost() const;

  private:
    void keep_in_block(std::string_view text);
    void write_block();
    void show_batch();
    void lose(const char* reason);

    // Held while the texts held back, or the screen, are used: the alarm shows
    // them from a thread of its own.
    mutable std::mutex mutex_;
    Screen* screen_;  // none where the output goes into a file or a pipe
    std::function<Clock::time_point()> now_;
    static constexpr std::size_t block_limit = 1 << 13;  // a file's or a pipe's block
    // A batch holds at most this much. A terminal takes up to 2 KiB in one
    // piece; a longer write goes in pieces, and a program stopped between them
    // (Ctrl-Z) would leave a text cut in two on the screen.
    static constexpr std::size_t batch_limit = 1 << 11;
    char block_[block_limit];  // into a file or a pipe: printed, not yet written
    std::size_t block_size_ = 0;
    char batch_[batch_limit];  // on a screen: printed, not yet shown
    std::size_t batch_size_ = 0;
    Clock::time_point batch_since_;   // when the batch's first text was printed
    Clock::time_point last_printed_;  // when the last text was printed; at first, start-up
    Clock::duration last_wait_{};     // from the text before the last to the last
    char lost_[128] = "";
    std::unique_ptr<Alarm>
        alarm_;  // none where it could not start; last: destroyed first, so that it rings no more
};

}  // namespace primes
