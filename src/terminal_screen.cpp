// The screen on Linux and other POSIX systems: a terminal, which shows text in
// the character set of its locale. The program's code page 949 texts are
// converted with iconv, each text whole, and written with write(2).

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "screen.hpp"

namespace primes {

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
    char converted_[256];  // the longest text, 36 bytes, takes at most 4 bytes a character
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

class Terminal final : public Screen {
  public:
    explicit Terminal(std::unique_ptr<Converter> converter) : converter_(std::move(converter)) {}

    std::string_view as_shown(std::string_view text) override {
        const auto converted = converter_ ? converter_->convert(text) : std::nullopt;
        return converted.value_or(text);
    }

    std::string show(std::string_view batch) override {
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

}  // namespace

std::unique_ptr<Screen> screen_of_standard_output() {
    return isatty(STDOUT_FILENO) != 0 ? std::make_unique<Terminal>(converter_for_terminal()) : nullptr;
}

}  // namespace primes
