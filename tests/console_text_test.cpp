// What a Windows console is given for the program's texts. Wine's console moves
// to the start of the line at a bare line feed, as Windows's does by default,
// so no screen shows whether the carriage return is there: this test does.

#include <gtest/gtest.h>

#include <string>

#include "console_screen.hpp"

namespace {

TEST(ConsoleText, KoreanInUtf16AndEachLineEndCrLf) {
    struct Case {
        const char* text;
        const wchar_t* shown;
    };
    // clang-format off
    const Case cases[] = {
        // code page 949                                             UTF-16
        {"\xBC\xD2\xBC\xF6 : 2 ",                                    L"\uC18C\uC218 : 2 "},  // "소수 : 2 "
        {"\n \xBC\xD2\xBC\xF6\xC0\xC7 \xC7\xD5 : 17 \n",             L"\r\n \uC18C\uC218\uC758 \uD569 : 17 \r\n"},  // "\n 소수의 합 : 17 \n"
        {"\n\n",                                                     L"\r\n\r\n"},
    };
    // clang-format on
    for (const Case& c : cases) {
        EXPECT_EQ(primes::console_text(c.text), std::wstring(c.shown)) << "text \"" << c.text << "\"";
    }
}

}  // namespace
