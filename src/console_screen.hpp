#pragma once

// What a Windows console is given for the program's texts.

#include <string>
#include <string_view>

namespace primes {

// The program's code page 949 text as a Windows console is given it: UTF-16,
// each line end CR LF, as text mode writes it. Empty where it does not convert.
std::wstring console_text(std::string_view text);

}  // namespace primes
