#pragma once

// A screen: a terminal or a console that a person watches, as opposed to a file
// or a pipe. Each platform defines what it is in a source file of its own, and
// the build compiles the one that fits: terminal_screen.cpp (POSIX) or
// console_screen.cpp (Windows).

#include <string_view>

namespace primes {

class Screen {
  public:
    virtual ~Screen() = default;

    // The text in the form the screen is given it (its character set, its line
    // ends), valid until the next call. A text is converted whole, so that no
    // character is ever split between two writes.
    virtual std::string_view as_shown(std::string_view text) = 0;

    // Writes texts as as_shown gave them; returns why they could not all be
    // shown, in the system's words, valid until the next call, or nullptr
    // when all of them show.
    virtual const char* show(std::string_view batch) = 0;
};

// The screen that standard output leads to, for the whole run; none for a
// file or a pipe. Made in place, once: it takes no memory that could fail.
Screen* screen_of_standard_output();

// The reason for a write that the system took nothing of without an error.
inline constexpr char nothing_taken[] = "nothing was written";

}  // namespace primes
