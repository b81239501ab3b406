// The prime test of the Windows build, run on a bare emulated processor in
// 32-bit protected mode (bochs.py): no operating system, no C library. It is
// linked with the very objects that go into primes.exe, asks them which
// variant of the lanes they choose, and checks those lanes, in each of their
// tunings, against a plain loop on a table of cases, each entered at another
// stack alignment. Its
// report goes to the emulator's debug port 0xE9, one line per finding:
//
//   chosen <variant>
//   begin <cases>          before each group of cases
//   MISMATCH <case> n=<n> divisor=<got> expected=<expected>
//   EXCEPTION <vector> in <case> n=<n>
//   passed <count> cases   or   failed <failures> of <count> cases
//
// The ROM that starts it has set up flat segments, a stack, SSE and the AVX
// and AVX-512 state; memory starts zeroed, so .bss needs no clearing.

#include <cstdint>

#include "divisor_variants.hpp"
#include "estimate_cases.hpp"

namespace {

// ---- the bare machine: debug port, power off, exceptions

void out_byte(std::uint16_t port, char value) { __asm__ volatile("outb %0, %1" : : "a"(value), "Nd"(port)); }

void print(const char* text) {
    while (*text != '\0') {
        out_byte(0xE9, *text++);
    }
}

void print(std::int64_t value) {
    char digits[24];
    int count = 0;
    const bool negative = value < 0;
    std::uint64_t magnitude =
        negative ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    do {
        digits[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (negative) {
        out_byte(0xE9, '-');
    }
    while (count > 0) {
        out_byte(0xE9, digits[--count]);
    }
}

[[noreturn]] void power_off() {
    for (const char* c = "Shutdown"; *c != '\0'; ++c) {
        out_byte(0x8900, *c);
    }
    for (;;) {
        __asm__ volatile("cli; hlt");
    }
}

const char* current_case = "start-up";
std::int32_t current_n = 0;

}  // namespace

// Every processor exception lands here, with its vector: it names the case
// that raised it and ends the run.
extern "C" [[noreturn]] void report_exception(unsigned vector) {
    print("\nEXCEPTION ");
    print(static_cast<std::int64_t>(vector));
    print(" in ");
    print(current_case);
    print(" n=");
    print(current_n);
    print("\n");
    power_off();
}

// One entry per exception vector, 8 bytes apart: push the vector, go to the
// common path, which calls report_exception.
__asm__(R"(
    .text
    .p2align 3
exception_entries:
    .set vector, 0
    .rept 32
    .p2align 3
    pushl $vector
    jmp exception_common
    .set vector, vector + 1
    .endr
exception_common:
    call _report_exception
)");

namespace {

struct [[gnu::packed]] Gate {
    std::uint16_t offset_low, selector;
    std::uint8_t zero, type;
    std::uint16_t offset_high;
};

struct [[gnu::packed]] TableRegister {
    std::uint16_t limit;
    const void* base;
};

Gate interrupt_table[32];

void catch_exceptions() {
    std::uintptr_t entries = 0;
    __asm__("lea exception_entries, %0" : "=r"(entries));
    for (unsigned vector = 0; vector < 32; ++vector) {
        const std::uintptr_t entry = entries + 8 * vector;
        constexpr std::uint16_t code_segment = 0x08;
        constexpr std::uint8_t present_32_bit_interrupt_gate = 0x8E;
        interrupt_table[vector] = {static_cast<std::uint16_t>(entry), code_segment, 0,
                                   present_32_bit_interrupt_gate, static_cast<std::uint16_t>(entry >> 16)};
    }
    const TableRegister table{sizeof interrupt_table - 1, interrupt_table};
    __asm__ volatile("lidt %0" : : "m"(table));
}

// ---- the oracle: plain trial division, nothing in common with the lanes

std::int32_t smallest_divisor_by_square_root(std::int32_t n) {
    for (std::int32_t d = 2; d <= n / d; ++d) {
        if (n % d == 0) {
            return d;
        }
    }
    return n;
}

bool is_prime(std::int32_t n) { return n >= 2 && smallest_divisor_by_square_root(n) == n; }

// Calls f(n) with the stack pointer at the given 4-byte step modulo 64 on
// entry: the AVX-512 lanes realign their frame to 64 bytes, and must do so
// from every alignment that a caller may leave.
std::int32_t call_at_stack_step(primes::SmallestDivisor f, std::int32_t n, unsigned step) {
    std::int32_t result = 0;
    unsigned padding = 4 * (step % 16);
    unsigned scratch = 0;
    __asm__ volatile(
        "mov %%esp, %%esi\n\t"
        "and $-64, %%esp\n\t"
        "sub %%ecx, %%esp\n\t"
        "push %%edi\n\t"
        "call *%%ebx\n\t"
        "mov %%esi, %%esp"
        : "=a"(result), "+c"(padding), "=d"(scratch)
        : "b"(f), "D"(n)
        : "esi", "memory", "cc", "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7");
    return result;
}

int cases = 0;
int failures = 0;

// Names the case that the lines after it report on, and that an exception
// would interrupt.
void enter_case(const char* name, std::int32_t n) {
    if (name != current_case) {
        print("begin ");
        print(name);
        print("\n");
        current_case = name;
    }
    current_n = n;
}

void check(primes::SmallestDivisor f, const char* name, std::int32_t n, std::int32_t expected) {
    enter_case(name, n);
    const std::int32_t got = call_at_stack_step(f, n, static_cast<unsigned>(cases));
    ++cases;
    if (got != expected) {
        ++failures;
        print("MISMATCH ");
        print(name);
        print(" n=");
        print(n);
        print(" divisor=");
        print(got);
        print(" expected=");
        print(expected);
        print("\n");
    }
}

void check_table(primes::SmallestDivisor f) {
    for (std::int32_t n = 2; n <= 3000; ++n) {
        check(f, "every-n-to-3000", n, smallest_divisor_by_square_root(n));
    }
    // Where the float lanes give way to the double and the checked lanes.
    for (std::int32_t n = (1 << 24) - 100; n <= (1 << 24) + 100; ++n) {
        if (!is_prime(n)) {
            check(f, "around-2^24", n, smallest_divisor_by_square_root(n));
        }
    }
    check(f, "largest-prime-below-2^24", 16777213, 16777213);  // float lanes to the end
    check(f, "first-prime-above-2^24", 16777259, 16777259);    // checked lanes to the end
    // From 2^24 on, the checked lanes take the divisors whose quotient is below
    // 2^20: each small prime times the primes beside 2^20.
    for (const std::int32_t q : {1048573, 1048583}) {
        for (std::int32_t p = 17; p <= 2048; ++p) {
            if (is_prime(p)) {
                check(f, "p*q-beside-2^20", p * q, p);
            }
        }
    }
    // The multiplied blocks have least room where the quotient is largest:
    // each small prime p times the largest prime that keeps p * q below the limit.
    for (const std::int64_t limit : {std::int64_t{1} << 24, std::int64_t{1} << 31}) {
        for (std::int32_t p = 2; p <= 300; ++p) {
            if (!is_prime(p)) {
                continue;
            }
            auto q = static_cast<std::int32_t>((limit - 1) / p);
            while (!is_prime(q)) {
                --q;
            }
            check(f, limit == (1 << 24) ? "p*q-below-2^24" : "p*q-below-2^31", p * q, p);
        }
    }
    for (std::int32_t n = 2147483647 - 60; n < 2147483647; ++n) {
        if (!is_prime(n)) {
            check(f, "composite-below-2^31", n, smallest_divisor_by_square_root(n));
        }
    }
    check(f, "square-of-46337", 2147117569, 46337);
    // The blocks decided by the bare estimate, where it has least room.
    for (const std::int32_t n : estimate_cases::beside_the_limit) {
        for (std::int32_t m = n - 1; m <= n + 1; ++m) {
            check(f, "estimate-beside-its-limit", m, smallest_divisor_by_square_root(m));
        }
    }
    for (const std::int32_t n : estimate_cases::estimate_wrong) {
        for (std::int32_t m = n - 1; m <= n + 1; ++m) {
            check(f, "where-an-estimate-is-wrong", m, smallest_divisor_by_square_root(m));
        }
    }
    // A prime well past 2^24, searched to the end: its divisors up to n / 2^20,
    // about 95, in the double lanes, the rest in the checked lanes; 2^31 - 1
    // would take minutes here.
    check(f, "prime-10^8+7", 100000007, smallest_divisor_by_square_root(100000007));
}

// The listing, where two numbers share the lanes' turns: each prime listed
// must be the next prime of the range, and none may be left out.
struct Listing {
    std::int32_t next;  // the first number not yet accounted for
    bool right;
};

bool take_prime(void* context, std::int32_t p) {
    auto& listing = *static_cast<Listing*>(context);
    for (; listing.next < p; ++listing.next) {
        listing.right = listing.right && !is_prime(listing.next);
    }
    listing.right = listing.right && listing.next == p && is_prime(p);
    listing.next = p + 1;
    return true;
}

void check_listing(primes::PrimesBetween f, std::int32_t first, std::int32_t last) {
    enter_case("listing", first);
    Listing listing{first, true};
    f(first, last, {take_prime, &listing});
    for (; listing.next <= last; ++listing.next) {
        listing.right = listing.right && !is_prime(listing.next);  // none left out at the end
    }
    ++cases;
    if (!listing.right) {
        ++failures;
        print("MISMATCH listing of [");
        print(first);
        print(", ");
        print(last);
        print("]\n");
    }
}

}  // namespace

// The ROM calls this once, in 32-bit protected mode with flat segments.
extern "C" void lanes_in_32_bit() {
    catch_exceptions();
    print("\n");
    const primes::DivisorVariant& chosen = primes::chosen_divisor_variant();
    print("chosen ");
    print(chosen.name);
    print("\n");
    // The chosen lanes in every tuning, as each maker's processors choose them.
    for (const primes::DivisorVariant& variant : primes::divisor_variants()) {
        if (primes::same_lanes(variant, chosen)) {
            check_table(variant.smallest_divisor);
            check_listing(variant.primes_between, 4000, 6000);  // leads take partners from 4096 on
            check_listing(variant.primes_between, (1 << 24) - 100, (1 << 24) + 60);
        }
    }
    // No case checked is a failure too: the chosen lanes were not found again.
    print(failures == 0 && cases > 0 ? "passed " : "failed ");
    if (failures != 0) {
        print(static_cast<std::int64_t>(failures));
        print(" of ");
    }
    print(static_cast<std::int64_t>(cases));
    print(" cases\n");
    power_off();
}

// What the objects of primes.exe need of a C++ runtime, for one thread and no
// exceptions: the guard of a function's static variable, the unwinder's names,
// which nothing here calls, and the stack protector's guard value and its end
// (libssp's in primes.exe): a smashed stack ends the run as an exception
// would, naming the case, under a number that no processor exception has.
extern "C" {
std::uintptr_t __stack_chk_guard = 0x5eed2e1a;
[[noreturn]] void __stack_chk_fail() { report_exception(254); }
int __cxa_guard_acquire(std::uint64_t* guard) { return *reinterpret_cast<std::uint8_t*>(guard) == 0; }
void __cxa_guard_release(std::uint64_t* guard) { *reinterpret_cast<std::uint8_t*>(guard) = 1; }
void __cxa_guard_abort(std::uint64_t*) {}
[[noreturn]] void _Unwind_Resume(void*) { report_exception(255); }
int __gxx_personality_v0() { return 0; }
}
