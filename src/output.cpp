#include "output.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>

#ifdef _WIN32
#include <windows.h>
#else
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <unistd.h>
#endif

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
// division costs 2.2 to 3.2 times as much on the processors measured.
constexpr int look_ahead = 8;

// Where nothing was taken and the system gave no reason.
constexpr char nothing_taken[] = "nothing was written";

}  // namespace

#ifdef _WIN32

namespace {

std::string reason_for(DWORD error) {
    char text[256];
    DWORD size = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
                                text, sizeof text, nullptr);
    while (size > 0 && (text[size - 1] == '\r' || text[size - 1] == '\n' || text[size - 1] == '.')) {
        --size;
    }
    return size > 0 ? std::string(text, size) : "error " + std::to_string(error);
}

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

// A Windows console. The texts are code page 949 bytes whatever code page the
// console is set to: the console is given them as UTF-16.
class Screen {
  public:
    static std::unique_ptr<Screen> of_standard_output() {
        const HANDLE handle = GetStdHandle(STD_OUTPUT_HANDLE);
        DWORD mode = 0;
        return GetConsoleMode(handle, &mode) != 0 ? std::make_unique<Screen>(handle) : nullptr;
    }

    explicit Screen(HANDLE console) : console_(console) {}

    // The text as the console is given it: converted as the batch is shown.
    std::string_view as_shown(std::string_view text) { return text; }

    // Returns why the batch could not be shown; empty when all of it shows.
    std::string show(std::string_view batch) {
        const std::wstring text = console_text(batch);
        if (text.empty()) {
            return reason_for(GetLastError());
        }
        std::wstring_view rest = text;
        while (!rest.empty()) {
            DWORD written = 0;
            const DWORD size = static_cast<DWORD>(rest.size());
            if (WriteConsoleW(console_, rest.data(), size, &written, nullptr) == 0) {
                return reason_for(GetLastError());
            }
            if (written == 0) {
                return nothing_taken;
            }
            rest.remove_prefix(written);
        }
        return {};
    }

  private:
    HANDLE console_;
};

#else

namespace {

// The character set that the locale names (LC_ALL, LC_CTYPE, LANG), read into
// a locale of its own: the program's locale, and with it everything that it
// formats, stays "C". Empty where that locale is not installed.
std::string locale_charset() {
    const locale_t locale = newlocale(LC_CTYPE_MASK, "", locale_t{});
    if (locale == locale_t{}) {
        return {};
    }
    std::string charset = nl_langinfo_l(CODESET, locale);
    freelocale(locale);
    return charset;
}

// Turns code page 949 text into another character set.
class Converter {
  public:
    explicit Converter(const std::string& charset) : iconv_(iconv_open(charset.c_str(), "CP949")) {}
    ~Converter() {
        if (works()) {
            iconv_close(iconv_);
        }
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    bool works() const { return iconv_ != iconv_t(-1); }

    // The text converted, valid until the next conversion; none where a
    // character has no equivalent. Each text ends in the initial shift state,
    // so that each stands on its own in any character set.
    std::optional<std::string_view> convert(std::string_view text) {
        char* in = const_cast<char*>(text.data());  // iconv's signature; it only reads the input
        std::size_t in_left = text.size();
        char* next = converted_;
        std::size_t room = sizeof converted_;
        if (iconv(iconv_, &in, &in_left, &next, &room) == std::size_t(-1) ||
            iconv(iconv_, nullptr, nullptr, &next, &room) == std::size_t(-1)) {
            iconv(iconv_, nullptr, nullptr, nullptr, nullptr);
            return std::nullopt;
        }
        return std::string_view(converted_, static_cast<std::size_t>(next - converted_));
    }

  private:
    iconv_t iconv_;
    char converted_[256];  // the longest text, 39 bytes, takes at most 4 bytes a character
};

// Every syllable of the program's texts: "소수의 합".
constexpr std::string_view program_hangul = "\xBC\xD2\xBC\xF6\xC0\xC7 \xC7\xD5";

// The texts show in the terminal's character set where it holds Hangul (UTF-8,
// EUC-KR, ...), else in UTF-8, what terminals speak where the locale says
// nothing useful (C, POSIX, a locale not installed). None where this system has
// no converter from code page 949: then the bytes go out as they are.
std::unique_ptr<Converter> converter_for_terminal() {
    for (const std::string& charset : {locale_charset(), std::string("UTF-8")}) {
        if (charset.empty()) {
            continue;
        }
        auto converter = std::make_unique<Converter>(charset);
        if (converter->works() && converter->convert(program_hangul)) {
            return converter;
        }
    }
    return nullptr;
}

}  // namespace

// A terminal, which shows text in the character set of its locale.
class Screen {
  public:
    static std::unique_ptr<Screen> of_standard_output() {
        return isatty(STDOUT_FILENO) != 0 ? std::make_unique<Screen>(converter_for_terminal()) : nullptr;
    }

    explicit Screen(std::unique_ptr<Converter> converter) : converter_(std::move(converter)) {}

    // The text as the terminal is given it.
    std::string_view as_shown(std::string_view text) {
        const auto converted = converter_ ? converter_->convert(text) : std::nullopt;
        return converted.value_or(text);
    }

    // Returns why the batch could not be shown; empty when all of it shows.
    std::string show(std::string_view batch) {
        while (!batch.empty()) {
            const ssize_t written = write(STDOUT_FILENO, batch.data(), batch.size());
            if (written < 0 && errno == EINTR) {
                continue;
            }
            if (written < 0) {
                return std::strerror(errno);
            }
            if (written == 0) {
                return nothing_taken;
            }
            batch.remove_prefix(static_cast<std::size_t>(written));
        }
        return {};
    }

  private:
    std::unique_ptr<Converter> converter_;
};

#endif

Output::Output() : screen_(Screen::of_standard_output()), last_printed_(Clock::now()) {
    if (screen_) {
        batch_.reserve(batch_limit);
    } else {
        static char block[1 << 13];
        std::setvbuf(stdout, block, _IOFBF, sizeof block);
    }
}

Output::~Output() = default;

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
    char text[64];  // the longest text, the sum with 20 digits, takes 39 bytes
    const auto size = static_cast<std::size_t>(
        std::clamp(std::vsnprintf(text, sizeof text, format, args), 0, static_cast<int>(sizeof text) - 1));
    va_end(args);

    const std::string_view shown = screen_->as_shown({text, size});
    if (batch_.size() + shown.size() > batch_limit) {
        show_batch();
    }
    const Clock::time_point now = Clock::now();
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
