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
#include <system_error>

namespace primes {

namespace {

// A batch holds at most this much. A terminal takes up to 2 KiB in one piece; a
// longer write goes in pieces, and a program stopped between them (Ctrl-Z)
// would leave a text cut in two on the screen.
constexpr std::size_t batch_limit = 1 << 11;

// Each text is on the screen at most 1/50 s after it is printed; half of that
// is left to the system and the terminal. The alarm keeps that promise,
// however long the wait for the next text.
constexpr auto batch_age_limit = std::chrono::milliseconds(10);

// A batch that would be old before the next text came, were that text to come
// look_ahead times as long after this one as the longer of the last two came,
// goes out at once, without a wait for the alarm: texts that take long each go
// out as they are printed, by the thread that prints them. Two waits, as two
// numbers share a turn: the partner's text follows the lead's by microseconds,
// and the next lead's by a whole test. A wrong guess costs no more than the
// alarm's wait.
constexpr int look_ahead = 8;

}  // namespace

Output::Output() : Output(screen_of_standard_output()) {
    if (!screen_) {
        static char block[1 << 13];
        std::setvbuf(stdout, block, _IOFBF, sizeof block);
    }
}

Output::Output(std::unique_ptr<Screen> screen, std::function<Clock::time_point()> now,
               const AlarmStarter& start_alarm)
    : screen_(std::move(screen)), now_(std::move(now)), last_printed_(now_()) {
    if (screen_) {
        batch_.reserve(batch_limit);
        try {
            alarm_ = start_alarm([this] { show_due(); });
        } catch (const std::system_error&) {
            // No thread to be had (a process limit, say): the screen only
            // loses its shared writes. print() then shows each text at once.
        }
    }
}

void Output::print(const char* format, ...) {
    std::lock_guard lock(mutex_);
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
    const Clock::duration since_last = now - last_printed_;
    const Clock::duration expected_wait = std::max(since_last, last_wait_);
    last_wait_ = since_last;
    last_printed_ = now;
    const bool first_of_batch = batch_.empty();
    if (first_of_batch) {
        batch_since_ = now;
    }
    batch_ += shown;
    if (!alarm_ || now + look_ahead * expected_wait - batch_since_ >= batch_age_limit) {
        show_batch();
    } else if (first_of_batch) {
        alarm_->set(batch_since_ + batch_age_limit);
    }
}

void Output::flush() {
    std::lock_guard lock(mutex_);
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

void Output::show_due() {
    std::lock_guard lock(mutex_);
    if (!batch_.empty() && now_() - batch_since_ >= batch_age_limit) {
        show_batch();
    }
}

std::string Output::lost() const {
    std::lock_guard lock(mutex_);
    return lost_;
}

void Output::show_batch() {
    if (!batch_.empty() && lost_.empty()) {
        lost_ = screen_->show(batch_);
    }
    batch_.clear();
}

}  // namespace primes
