#include "read_bound.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace {

struct Reading {
    std::int32_t value;
    int next;  // the character left for the next read, or EOF
};

Reading read_bound_from(const std::string& input) {
    // In the working directory (the build folder, where CTest runs the test):
    // testing::TempDir() reads TEMP, which wine in the emulated PC has been
    // seen to leave unset, once in two runs side by side.
    const std::string path = "read_bound_input";
    std::FILE* file = std::fopen(path.c_str(), "w+b");
    if (file == nullptr) {
        ADD_FAILURE() << "cannot open " << path;
        return {};
    }
    std::fwrite(input.data(), 1, input.size(), file);
    std::rewind(file);
    Reading reading{};
    reading.value = primes::read_bound(file);
    reading.next = std::getc(file);
    std::fclose(file);
    std::remove(path.c_str());
    return reading;
}

TEST(ReadBound, FollowsDecimalConversionRulesAndSaturates) {
    struct Case {
        const char* input;
        std::int32_t value;
        int next;
    };
    const Case cases[] = {
        {"10\n", 10, '\n'},
        {"13ab", 13, 'a'},
        {" \t\n\v\f\r42 ", 42, ' '},
        {"+7x", 7, 'x'},
        {"-7", -7, EOF},
        {"0009", 9, EOF},
        {"", 0, EOF},
        {"abc", 0, 'a'},
        {"-x", 0, 'x'},  // the sign is taken, the letter stays
        {"\xbc\xd2", 0, 0xbc},
        {"2147483647\n", 2147483647, '\n'},
        {"2147483648\n", 2147483647, '\n'},
        {"4294967297\n", 2147483647, '\n'},
        {"99999999999999999999999999999999!", 2147483647, '!'},
        {"-2147483648\n", -2147483647 - 1, '\n'},
        {"-2147483649\n", -2147483647 - 1, '\n'},
        {"-99999999999999999999999999999999", -2147483647 - 1, EOF},
    };
    for (const Case& c : cases) {
        const Reading reading = read_bound_from(c.input);
        EXPECT_EQ(reading.value, c.value) << "input \"" << c.input << '"';
        EXPECT_EQ(reading.next, c.next) << "input \"" << c.input << '"';
    }
}

}  // namespace
