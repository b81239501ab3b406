// Lists every prime from 2 up to a number read from standard input, then their
// sum, and waits for Enter. The texts are Korean, in code page 949 bytes.

#include <cstdint>
#include <cstdio>

#include "output.hpp"
#include "primes.hpp"
#include "read_bound.hpp"

namespace {

constexpr char listing_text[] = "\xBC\xD2\xBC\xF6 : %d ";  // "소수 : %d "
constexpr char sum_text[] =                                // "\n 소수의 합 : %lld \n"
    "\n \xBC\xD2\xBC\xF6\xC0\xC7 \xC7\xD5 : %lld \n";

}  // namespace

int main() {
    Output out;
    long long sum = 0;  // 64 bits: the primes up to 225287 already pass 2^31 - 1
    const std::int32_t num = read_bound(stdin);
    for_each_prime(2, num, [&out, &sum](std::int32_t prime) {
        out.print(listing_text, prime);
        sum += prime;
    });
    out.print(sum_text, sum);
    out.flush();  // the listing and the sum are out before the pause waits
    std::getchar();
    std::getchar();
    return 0;
}
