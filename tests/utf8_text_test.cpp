// The program's texts in UTF-8 from its own table, held to the system's
// converter from code page 949.

#include "utf8_text.hpp"

#include <gtest/gtest.h>
#include <iconv.h>

#include <string>

namespace {

// The text converted by iconv, or nothing where it has no converter here.
std::string converted_by_iconv(std::string_view text) {
    const iconv_t converter = iconv_open("UTF-8", "CP949");
    if (converter == iconv_t(-1)) {
        return {};
    }
    char out[256];
    char* in = const_cast<char*>(text.data());
    std::size_t in_left = text.size();
    char* next = out;
    std::size_t room = sizeof out;
    const bool converted = iconv(converter, &in, &in_left, &next, &room) != std::size_t(-1);
    iconv_close(converter);
    return converted ? std::string(out, static_cast<std::size_t>(next - out)) : std::string();
}

std::string from_table(std::string_view text) {
    char out[256];
    const auto size = primes::utf8_of_program_text(text, out);
    return size ? std::string(out, *size) : "(none)";
}

TEST(Utf8Text, EachTextAsTheSystemsConverterGivesIt) {
    // clang-format off
    const std::string_view texts[] = {
        "\xBC\xD2\xBC\xF6 : 2147483647 ",                                  // "소수 : 2147483647 "
        "\n \xBC\xD2\xBC\xF6\xC0\xC7 \xC7\xD5 : 37550402023 \n",           // "\n 소수의 합 : 37550402023 \n"
        "\xBC\xD2\xBC\xF6\xC0\xC7 \xC7\xD5",                               // "소수의 합", every syllable of the table
    };
    // clang-format on
    for (const std::string_view text : texts) {
        const std::string expected = converted_by_iconv(text);
        if (expected.empty()) {
            GTEST_SKIP() << "no converter from CP949 to UTF-8 here";
        }
        EXPECT_EQ(from_table(text), expected);
    }
    for (const primes::Syllable& syllable : primes::program_syllables) {
        EXPECT_EQ(from_table(syllable.cp949), converted_by_iconv(syllable.cp949));
    }
}

TEST(Utf8Text, AnotherCharacterHasNone) {
    EXPECT_EQ(from_table("\xB0\xA1"), "(none)");  // "가", not in the program's texts
    EXPECT_EQ(from_table("\xBC"), "(none)");      // half a syllable
    EXPECT_EQ(from_table("ok \xBC\xD2"), "ok \xEC\x86\x8C");
}

}  // namespace
