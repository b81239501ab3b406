#pragma once

// Where the program's output meets the platform. Into a file or a pipe, the
// texts go out in 8 KiB blocks. On a screen (a terminal, a Windows console) a
// person watches the listing grow: there each text shows at most 1/50 s after
// it was printed, and the texts printed in between go out in one system call.

#include <chrono>
#include <string>

class Output {
  public:
    // Looks at where standard output leads; call before anything is written.
    Output();
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    // One text, formatted as printf does.
    [[gnu::format(printf, 2, 3)]] void print(const char* format, ...);

    // Everything printed so far leaves the program.
    void flush();

  private:
    using Clock = std::chrono::steady_clock;

    bool screen_;
    std::string batch_;               // printed, not yet on the screen
    Clock::time_point batch_since_;   // when the batch's first text was printed
    Clock::time_point last_printed_;  // when the last text was printed; at first, start-up
};
