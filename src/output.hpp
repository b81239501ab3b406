#pragma once

// Where the program's output goes. Into a file or a pipe, the texts go out as
// the program wrote them, in 8 KiB blocks. On a screen (a terminal, a Windows
// console) a person watches the listing grow: there the texts show in the
// screen's own character set, each at most 1/50 s after it was printed, and the
// texts printed in between go out together, in one write of at most 2 KiB of
// text.

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "screen.hpp"

namespace primes {

class Output {
  public:
    using Clock = std::chrono::steady_clock;

    // Looks at where standard output leads; call before anything is written.
    Output();
    // Writes to the given screen and reads the time from `now`; tests set both.
    Output(std::unique_ptr<Screen> screen, std::function<Clock::time_point()> now);
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    // One text, formatted as printf does.
    [[gnu::format(printf, 2, 3)]] void print(const char* format, ...);

    // Everything printed so far leaves the program.
    void flush();

    // Why the output was lost, in the system's words; empty while every write
    // has succeeded. Once it is lost, nothing more is written.
    const std::string& lost() const { return lost_; }

  private:
    void show_batch();

    std::unique_ptr<Screen> screen_;  // none where the output goes into a file or a pipe
    std::function<Clock::time_point()> now_;
    std::string batch_;               // printed, not yet on the screen
    Clock::time_point batch_since_;   // when the batch's first text was printed
    Clock::time_point last_printed_;  // when the last text was printed; at first, start-up
    std::string lost_;
};

}  // namespace primes
