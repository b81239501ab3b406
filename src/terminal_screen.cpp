// The screen on Linux and other POSIX systems: a terminal, which shows text in
// the character set of its locale. The program's code page 949 texts are
// given in UTF-8 from a table of their own (utf8_text.hpp), or converted with
// iconv into another character set that holds Hangul, each text whole, and
// written with write(2).

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <unistd.h>

#include <cstring>
#include <optional>

#include "screen.hpp"
#include "standard_streams.hpp"
#include "utf8_text.hpp"

namespace primes {

namespace {

// The character set that the locale names (LC_ALL, LC_CTYPE, LANG), read into
// a locale of its own: the program's locale, and with it everything that it
// formats, stays "C". Empty where that locale is not installed, or cannot be
// read.
std::string_view locale_charset(char (&charset)[64]) {
    const locale_t locale = newlocale(LC_CTYPE_MASK, "", locale_t{});
    if (locale == locale_t{}) {
        return {};
    }
    std::strncpy(charset, nl_langinfo_l(CODESET, locale), sizeof charset - 1);
    charset[sizeof charset - 1] = '\0';
    freelocale(locale);
    return charset;
}

// Every syllable of the program's texts: "소수의 합".
constexpr std::string_view program_hangul = "\xBC\xD2\xBC\xF6\xC0\xC7 \xC7\xD5";

// Turns code page 949 text into another character set.
class Converter {
  public:
    Converter() = default;
    ~Converter() { close(); }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    enum class Opened { converts, lacks_hangul, not_loaded };

    // Opens the converter into the character set, where the system can load
    // one and the set holds the program's Hangul.
    Opened open(const char* charset) {
        iconv_ = iconv_open(charset, "CP949");
        if (!works()) {
            return Opened::not_loaded;
        }
        if (!convert(program_hangul)) {
            close();
            return Opened::lacks_hangul;
        }
        return Opened::converts;
    }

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
    void close() {
        if (works()) {
            iconv_close(iconv_);
            iconv_ = iconv_t(-1);
        }
    }

    iconv_t iconv_ = iconv_t(-1);
    char converted_[256];  // the longest text, 36 bytes, takes at most 4 bytes a character
};

// What the texts are shown as.
enum class Shown {
    utf8,         // from the table, with no converter
    converted,    // by iconv, into the locale's character set
    as_they_are,  // the code page 949 bytes themselves
};

// ASCII, whatever the system calls it, holds no Hangul.
bool is_ascii(std::string_view charset) {
    return charset == "ANSI_X3.4-1968" || charset == "ASCII" || charset == "US-ASCII";
}

class Terminal final : public Screen {
  public:
    // The texts show in the terminal's character set where it holds Hangul
    // (UTF-8, EUC-KR, ...), else in UTF-8, what terminals speak where the
    // locale says nothing useful (C, POSIX, a locale not installed, a set
    // without Hangul). Where the locale names another set and no converter
    // into it can be loaded, the bytes go out as they are, which an EUC-KR or
    // a CP949 terminal shows as they should.
    Terminal() {
        char name[64];
        const std::string_view charset = locale_charset(name);
        if (charset.empty() || charset == "UTF-8" || is_ascii(charset)) {
            shown_ = Shown::utf8;
        } else {
            switch (converter_.open(name)) {
                case Converter::Opened::converts:
                    shown_ = Shown::converted;
                    break;
                case Converter::Opened::lacks_hangul:
                    shown_ = Shown::utf8;
                    break;
                case Converter::Opened::not_loaded:
                    shown_ = Shown::as_they_are;
                    break;
            }
        }
    }

    std::string_view as_shown(std::string_view text) override {
        switch (shown_) {
            case Shown::utf8:
                if (text.size() <= sizeof utf8_ * 2 / 3) {
                    if (const auto size = utf8_of_program_text(text, utf8_)) {
                        return {utf8_, *size};
                    }
                }
                return text;
            case Shown::converted:
                return converter_.convert(text).value_or(text);
            case Shown::as_they_are:
                return text;
        }
        return text;
    }

    const char* show(std::string_view batch) override { return write_standard_output(batch); }

  private:
    Shown shown_ = Shown::as_they_are;
    Converter converter_;
    char utf8_[96];  // the longest text, 36 bytes, takes half as many again
};

}  // namespace

Screen* screen_of_standard_output() {
    if (isatty(STDOUT_FILENO) == 0) {
        return nullptr;
    }
    // Built once, in place: no memory to be had for it cannot end the run.
    static Terminal terminal;
    return &terminal;
}

}  // namespace primes
