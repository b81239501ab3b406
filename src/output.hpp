#pragma once

// Where the program's output meets the platform. Into a file or a pipe, the
// texts go out as the program wrote them, in 8 KiB blocks. On a screen (a
// terminal, a Windows console) a person watches the listing grow: there the
// texts show in the screen's own character set, each at most 1/50 s after it
// was printed, and the texts printed in between go out in one system call.

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

namespace primes {

class Screen;  // the platform's terminal or console, defined with the platform's code

class Output {
  public:
    // Looks at where standard output leads; call before anything is written.
    Output();
    ~Output();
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
    using Clock = std::chrono::steady_clock;

    void show_batch();

    std::unique_ptr<Screen> screen_;  // none where the output goes into a file or a pipe
    std::string batch_;               // printed, not yet on the screen
    Clock::time_point batch_since_;   // when the batch's first text was printed
    Clock::time_point last_printed_;  // when the last text was printed; at first, start-up
    std::string lost_;
};

#ifdef _WIN32
// The program's code page 949 text as a Windows console is given it: UTF-16,
// each line end CR LF, as text mode writes it. Empty where it does not convert.
std::wstring console_text(std::string_view text);
#endif

}  // namespace primes
