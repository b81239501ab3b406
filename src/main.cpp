// Lists every prime from 2 up to a number read from standard input, then their
// sum, and waits for Enter. The texts are Korean, in code page 949 bytes.

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "output.hpp"
#include "primes.hpp"
#include "read_bound.hpp"
#include "standard_streams.hpp"

namespace {

constexpr char listing_text[] = "\xBC\xD2\xBC\xF6 : %d ";  // "소수 : %d "
constexpr char sum_text[] =                                // "\n 소수의 합 : %lld \n"
    "\n \xBC\xD2\xBC\xF6\xC0\xC7 \xC7\xD5 : %lld \n";

void report_failure(const char* what, std::string_view reason) {
    std::fprintf(stderr, "primes: %s: %.*s\n", what, static_cast<int>(reason.size()), reason.data());
}

}  // namespace

int main() {
    primes::prepare_standard_streams();
    primes::Output out;
    const std::int32_t num = primes::read_bound(stdin);
    if (std::ferror(stdin)) {
        report_failure("cannot read the input", std::strerror(errno));
        return 1;  // no pause: it would read the same broken input
    }
    long long sum = 0;  // 64 bits: the primes up to 225287 already pass 2^31 - 1
    primes::for_each_prime(2, num, [&out, &sum](std::int32_t prime) {
        out.print(listing_text, prime);
        sum += prime;
        return out.lost().empty();  // once the output is lost, nobody sees the rest
    });
    out.print(sum_text, sum);
    out.flush();  // the listing and the sum are out before the pause waits
    if (!out.lost().empty()) {
        report_failure("cannot write the output", out.lost());
    }
    primes::next_byte(stdin);
    primes::next_byte(stdin);
    return out.lost().empty() ? 0 : 1;
}
