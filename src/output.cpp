// The output's blocks, and on a screen its batches and their pace, the same on
// every platform. A screen is met through the shared interface of screen.hpp;
// what it is comes from the platform's own file, terminal_screen.cpp (POSIX)
// or console_screen.cpp (Windows). Files and pipes are written through
// standard_streams.hpp.

#include "output.hpp"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "standard_streams.hpp"

namespace primes {

namespace {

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

Output::Output() : Output(screen_of_standard_output()) {}

Output::Output(Screen* screen, std::function<Clock::time_point()> now, const AlarmStarter& start_alarm)
    : screen_(screen), now_(std::move(now)), last_printed_(now_()) {
    if (screen_) {
        // None where the system refuses a thread (a process limit, memory):
        // the screen only loses its shared writes. print() then shows each
        // text at once.
        alarm_ = start_alarm([this] { show_due(); });
    }
}

void Output::print(const char* format, ...) {
    std::lock_guard lock(mutex_);
    if (lost_[0] != '\0') {
        return;
    }
    char text[64];  // the longest text, the sum text with 20 characters of number, takes 36 bytes
    std::va_list args;
    va_start(args, format);
    const auto size = static_cast<std::size_t>(
        std::clamp(std::vsnprintf(text, sizeof text, format, args), 0, static_cast<int>(sizeof text) - 1));
    va_end(args);
    if (!screen_) {
        keep_in_block({text, size});
        return;
    }

    const std::string_view shown = screen_->as_shown({text, size});
    if (batch_size_ + shown.size() > batch_limit) {
        show_batch();
    }
    const Clock::time_point now = now_();
    const Clock::duration since_last = now - last_printed_;
    const Clock::duration expected_wait = std::max(since_last, last_wait_);
    last_wait_ = since_last;
    last_printed_ = now;
    const bool first_of_batch = batch_size_ == 0;
    if (first_of_batch) {
        batch_since_ = now;
    }
    const std::size_t taken =
        std::min(shown.size(), batch_limit - batch_size_);  // all: a text is far shorter
    std::memcpy(batch_ + batch_size_, shown.data(), taken);
    batch_size_ += taken;
    if (!alarm_ || now + look_ahead * expected_wait - batch_since_ >= batch_age_limit) {
        show_batch();
    } else if (first_of_batch) {
        alarm_->set(batch_since_ + batch_age_limit);
    }
}

void Output::flush() {
    std::lock_guard lock(mutex_);
    if (lost_[0] != '\0') {
        return;
    }
    if (!screen_) {
        write_block();
        return;
    }
    show_batch();
}

void Output::show_due() {
    std::lock_guard lock(mutex_);
    if (batch_size_ != 0 && now_() - batch_since_ >= batch_age_limit) {
        show_batch();
    }
}

std::string_view Output::lost() const {
    std::lock_guard lock(mutex_);
    return lost_;  // never written again once set
}

// As a fully buffered stream fills its buffer: a text that does not fit is
// split, the full block written, and the rest begins the next block. So the
// file gets the same writes of 8 KiB as through stdio.
void Output::keep_in_block(std::string_view text) {
    while (text.size() > block_limit - block_size_) {
        const std::size_t room = block_limit - block_size_;
        std::memcpy(block_ + block_size_, text.data(), room);
        block_size_ = block_limit;
        text.remove_prefix(room);
        write_block();
    }
    std::memcpy(block_ + block_size_, text.data(), text.size());
    block_size_ += text.size();
}

void Output::write_block() {
    if (block_size_ != 0) {
        lose(write_standard_output({block_, block_size_}));
    }
    block_size_ = 0;
}

void Output::show_batch() {
    if (batch_size_ != 0 && lost_[0] == '\0') {
        lose(screen_->show({batch_, batch_size_}));
    }
    batch_size_ = 0;
}

void Output::lose(const char* reason) {
    if (reason != nullptr) {
        std::snprintf(lost_, sizeof lost_, "%s", reason);
    }
}

}  // namespace primes
