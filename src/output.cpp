#include "output.hpp"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <string_view>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>

#include <cerrno>
#endif

namespace {

// A batch holds at most this much. A terminal takes up to 2 KiB in one piece; a
// longer write goes in pieces, and a program stopped between them (Ctrl-Z)
// would leave a text cut in two on the screen.
constexpr std::size_t batch_limit = 1 << 11;

// Each text is on the screen at most 1/50 s after it is printed; half of that
// is left to the system and the terminal.
constexpr auto batch_age_limit = std::chrono::milliseconds(10);

#ifdef _WIN32

HANDLE standard_output() { return GetStdHandle(STD_OUTPUT_HANDLE); }

bool output_is_screen() {
    DWORD mode = 0;
    return GetConsoleMode(standard_output(), &mode) != 0;
}

// The texts are code page 949 bytes whatever code page the console is set to:
// the console takes them as UTF-16, converted from 949, with the CR LF line end
// that text mode writes to it.
void show(std::string_view batch) {
    std::string text;
    text.reserve(batch.size() + batch.size() / 8);
    for (const char c : batch) {
        if (c == '\n') {
            text += '\r';
        }
        text += c;
    }
    constexpr UINT korean = 949;
    const int size = static_cast<int>(text.size());
    const int wide_size = MultiByteToWideChar(korean, 0, text.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(wide_size), L'\0');
    MultiByteToWideChar(korean, 0, text.data(), size, wide.data(), wide_size);
    DWORD written = 0;
    WriteConsoleW(standard_output(), wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
}

#else

bool output_is_screen() { return isatty(STDOUT_FILENO) != 0; }

void show(std::string_view batch) {
    while (!batch.empty()) {
        const ssize_t written = write(STDOUT_FILENO, batch.data(), batch.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return;  // as with any stream, a failed write changes nothing in the run
        }
        batch.remove_prefix(static_cast<std::size_t>(written));
    }
}

#endif

}  // namespace

Output::Output() : screen_(output_is_screen()), last_printed_(Clock::now()) {
    if (screen_) {
        batch_.reserve(batch_limit);
    } else {
        static char block[1 << 13];
        std::setvbuf(stdout, block, _IOFBF, sizeof block);
    }
}

void Output::print(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    if (!screen_) {
        std::vprintf(format, args);
        va_end(args);
        return;
    }
    char text[64];  // the longest text, the sum with 20 digits, takes 39 bytes
    const auto size = static_cast<std::size_t>(
        std::clamp(std::vsnprintf(text, sizeof text, format, args), 0, static_cast<int>(sizeof text) - 1));
    va_end(args);

    if (batch_.size() + size > batch_limit) {
        flush();
    }
    const Clock::time_point now = Clock::now();
    if (batch_.empty()) {
        batch_since_ = now;
    }
    batch_.append(text, size);
    // Before the next text come the tests of the composite numbers in between,
    // each ending by its square root, and the next prime's test, which costs
    // about what this one's did: the next text comes about as long after this
    // one as this one came after the last. The batch waits for it only if it
    // would still be fresh then, with twice that time to spare.
    const Clock::duration since_last = now - last_printed_;
    last_printed_ = now;
    if (now + 2 * since_last - batch_since_ >= batch_age_limit) {
        flush();
    }
}

void Output::flush() {
    if (!screen_) {
        std::fflush(stdout);
        return;
    }
    if (!batch_.empty()) {
        show(batch_);
        batch_.clear();
    }
}
