// The screen on Windows: a console. The program's texts are code page 949 bytes
// whatever code page the console is set to, so the console is given them as
// UTF-16 through WriteConsoleW, each line end CR LF as text mode would write it.

#include "console_screen.hpp"

#include <windows.h>

#include <cstdio>

#include "screen.hpp"

namespace primes {

namespace {

// The system's words for an error code, without the closing full stop, in
// `text`.
const char* reason_for(DWORD error, char (&text)[256]) {
    DWORD size = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
                                text, sizeof text, nullptr);
    while (size > 0 && (text[size - 1] == '\r' || text[size - 1] == '\n' || text[size - 1] == '.')) {
        --size;
    }
    if (size == 0) {
        std::snprintf(text, sizeof text, "error %lu", static_cast<unsigned long>(error));
    } else {
        text[size] = '\0';
    }
    return text;
}

class Console final : public Screen {
  public:
    explicit Console(HANDLE console) : console_(console) {}

    // Converted as the batch is shown: one conversion for many texts.
    std::string_view as_shown(std::string_view text) override { return text; }

    const char* show(std::string_view batch) override {
        const std::wstring text = console_text(batch);
        if (text.empty()) {
            return reason_for(GetLastError(), reason_);
        }
        std::wstring_view rest = text;
        while (!rest.empty()) {
            DWORD written = 0;
            const DWORD size = static_cast<DWORD>(rest.size());
            if (WriteConsoleW(console_, rest.data(), size, &written, nullptr) == 0) {
                return reason_for(GetLastError(), reason_);
            }
            if (written == 0) {
                return nothing_taken;
            }
            rest.remove_prefix(written);
        }
        return nullptr;
    }

  private:
    HANDLE console_;
    char reason_[256];
};

}  // namespace

std::wstring console_text(std::string_view text) {
    std::string lines;
    lines.reserve(text.size() + text.size() / 8);
    for (const char c : text) {
        if (c == '\n') {
            lines += '\r';
        }
        lines += c;
    }
    constexpr UINT korean = 949;
    const int size = static_cast<int>(lines.size());
    const int wide_size = MultiByteToWideChar(korean, 0, lines.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(wide_size), L'\0');
    if (wide_size == 0 ||
        MultiByteToWideChar(korean, 0, lines.data(), size, wide.data(), wide_size) != wide_size) {
        return {};
    }
    return wide;
}

// A handle is a console exactly when it has a console mode; a file or a pipe
// has none.
Screen* screen_of_standard_output() {
    const HANDLE handle = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (GetConsoleMode(handle, &mode) == 0) {
        return nullptr;
    }
    static Console console(handle);
    return &console;
}

}  // namespace primes
