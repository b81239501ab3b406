// Lists every prime from 2 up to a number read from standard input, then their
// sum, and waits for Enter. The texts are Korean, in code page 949 bytes.

#include <cstdint>
#include <cstdio>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "primes.hpp"
#include "read_bound.hpp"

namespace {

constexpr char listing_text[] = "\xBC\xD2\xBC\xF6 : %d ";  // "소수 : %d "
constexpr char sum_text[] =                                // "\n 소수의 합 : %lld \n"
    "\n \xBC\xD2\xBC\xF6\xC0\xC7 \xC7\xD5 : %lld \n";

bool output_is_terminal() {
#ifdef _WIN32
    return _isatty(_fileno(stdout)) != 0;
#else
    return isatty(fileno(stdout)) != 0;
#endif
}

// A person at a console sees each prime the moment it is found; a file or a
// pipe takes the listing in blocks instead of one system call per prime.
void choose_output_buffering() {
    if (output_is_terminal()) {
        std::setvbuf(stdout, nullptr, _IONBF, 0);
    } else {
        static char block[1 << 13];
        std::setvbuf(stdout, block, _IOFBF, sizeof block);
    }
}

}  // namespace

int main() {
    choose_output_buffering();
    long long sum = 0;  // 64 bits: the primes up to 225287 already pass 2^31 - 1
    const std::int32_t num = read_bound(stdin);
    for_each_prime(2, num, [&sum](std::int32_t prime) {
        std::printf(listing_text, prime);
        sum += prime;
    });
    std::printf(sum_text, sum);
    std::fflush(stdout);  // the listing and the sum are out before the pause waits
    std::getchar();
    std::getchar();
    return 0;
}
