#pragma once

// The program's texts in UTF-8 without a converter: they hold ASCII and four
// Hangul syllables, whose code page 949 bytes and Unicode code points are
// fixed. A terminal that takes UTF-8 then needs no converter loaded at run
// time, which a system short of memory, or without its converters, cannot do.

#include <cstddef>
#include <optional>
#include <string_view>

namespace primes {

struct Syllable {
    std::string_view cp949;  // its two bytes
    char32_t code_point;
};

// Every syllable of the program's texts, "소수의 합". The unit tests hold
// this table to the system's own converter.
inline constexpr Syllable program_syllables[] = {
    {"\xBC\xD2", U'\uC18C'},  // 소
    {"\xBC\xF6", U'\uC218'},  // 수
    {"\xC0\xC7", U'\uC758'},  // 의
    {"\xC7\xD5", U'\uD569'},  // 합
};

// Hangul syllables (U+AC00 to U+D7A3) all take three bytes of UTF-8.
static_assert(
    [] {
        for (const Syllable& syllable : program_syllables) {
            if (syllable.code_point < U'\uAC00' || syllable.code_point > U'\uD7A3') {
                return false;
            }
        }
        return true;
    }(),
    "every syllable of the table is a Hangul syllable");

// The UTF-8 of a text of the program, written to `out`, which has room for
// half as many bytes again as the text (a pair of bytes becomes three, any
// other byte stays one); its size, or none where the text holds a character
// outside ASCII and the table.
inline std::optional<std::size_t> utf8_of_program_text(std::string_view text, char* out) {
    char* next = out;
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x80) {
            *next++ = static_cast<char>(byte);
            ++i;
            continue;
        }
        const Syllable* found = nullptr;
        for (const Syllable& syllable : program_syllables) {
            if (text.substr(i, 2) == syllable.cp949) {
                found = &syllable;
            }
        }
        if (found == nullptr) {
            return std::nullopt;
        }
        // Three bytes, 1110xxxx 10xxxxxx 10xxxxxx, as for every code point of U+0800 to U+FFFF.
        *next++ = static_cast<char>(0xE0 | (found->code_point >> 12));
        *next++ = static_cast<char>(0x80 | ((found->code_point >> 6) & 0x3F));
        *next++ = static_cast<char>(0x80 | (found->code_point & 0x3F));
        i += 2;
    }
    return static_cast<std::size_t>(next - out);
}

}  // namespace primes
