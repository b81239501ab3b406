// The output's batching and pacing, the same on every platform. A screen is
// met through the shared interface of screen.hpp; what it is comes from the
// platform's own file, terminal_screen.cpp (POSIX) or console_screen.cpp
// (Windows).

#include "output.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace primes {

namespace {

// A batch holds at most this much. A terminal takes up to 2 KiB in one piece; a
// longer write goes in pieces, and a program stopped between them (Ctrl-Z)
// would leave a text cut in two on the screen.
constexpr std::size_t batch_limit = 1 << 11;

// Each text is on the screen at most 1/50 s after it is printed; half of that
// is left to the system and the terminal.
constexpr auto batch_age_limit = std::chrono::milliseconds(10);

// How many times as long as the last wait for a text the batch allows for the
// next one. Between two primes lie the composite numbers, each tested up to its
// square root, and the next prime's test, which costs about what the last one
// did, except at 2^24, where double lanes take over from float lanes and each
// division costs two to three times as much (the manual page gives the figures):
// well within the factor allowed here.
constexpr int look_ahead = 8;

}  // namespace

Output::Output() : Output(screen_of_standard_output(), &Clock::now) {
    if (!screen_) {
        static char block[1 << 13];
        std::setvbuf(stdout, block, _IOFBF, sizeof block);
    }
}

Output::Output(std::unique_ptr<Screen> screen, std::function<Clock::time_point()> now)
    : screen_(std::move(screen)), now_(std::move(now)), last_printed_(now_()) {
    if (screen_) {
        batch_.reserve(batch_limit);
    }
}

void Output::print(const char* format, ...) {
    if (!lost_.empty()) {
        return;
    }
    std::va_list args;
    va_start(args, format);
    if (!screen_) {
        std::vprintf(format, args);
        va_end(args);
        if (std::ferror(stdout)) {
            lost_ = std::strerror(errno);
        }
        return;
    }
    char text[64];  // the longest text, the sum text with 20 characters of number, takes 36 bytes
    const auto size = static_cast<std::size_t>(
        std::clamp(std::vsnprintf(text, sizeof text, format, args), 0, static_cast<int>(sizeof text) - 1));
    va_end(args);

    const std::string_view shown = screen_->as_shown({text, size});
    if (batch_.size() + shown.size() > batch_limit) {
        show_batch();
    }
    const Clock::time_point now = now_();
    if (batch_.empty()) {
        batch_since_ = now;
    }
    batch_ += shown;
    // The batch waits for the next text only if its first text would still be
    // fresh when the next one comes, were that look_ahead times as long after
    // this one as this one came after the last. So each text shows within
    // batch_age_limit, as long as no wait grows more than look_ahead-fold.
    const Clock::duration since_last = now - last_printed_;
    last_printed_ = now;
    if (now + look_ahead * since_last - batch_since_ >= batch_age_limit) {
        show_batch();
    }
}

void Output::flush() {
    if (!lost_.empty()) {
        return;
    }
    if (!screen_) {
        if (std::fflush(stdout) != 0) {
            lost_ = std::strerror(errno);
        }
        return;
    }
    show_batch();
}

void Output::show_batch() {
    if (!batch_.empty() && lost_.empty()) {
        lost_ = screen_->show(batch_);
    }
    batch_.clear();
}

}  // namespace primes
