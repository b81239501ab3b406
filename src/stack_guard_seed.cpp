// On Windows, the stack protector's random guard, drawn before the runtime's
// own constructor draws it. That one (libssp's) asks the crypto provider
// (CryptAcquireContext, CryptGenRandom), which loads the provider's DLL and
// with it crypt32, user32 and gdi32 at every start: some 15 ms of each run
// under wine (doc/performance.md#windows). RtlGenRandom, in ADVAPI32.dll too,
// gives the same system generator's bytes without them. libssp's constructor
// draws nothing once the guard is nonzero.

#include <windows.h>

#include <cstdint>

// RtlGenRandom, as ADVAPI32.dll exports it (Windows XP on).
extern "C" BOOLEAN WINAPI SystemFunction036(PVOID buffer, ULONG length);
extern "C" std::uintptr_t __stack_chk_guard;  // libssp's

namespace {

// Before every constructor of default priority, libssp's among them. Without a
// guard of its own: it changes the guard, and a frame it had guarded with the
// old one would fail its check on return. The frames below it, the runtime's
// start-up, keep no guard; the guard changes here as it would in libssp's.
[[gnu::constructor(101), gnu::no_stack_protector]] void seed_stack_guard() {
    std::uintptr_t seed = 0;
    if (SystemFunction036(&seed, sizeof seed) && seed != 0) {
        __stack_chk_guard = seed;
    }  // else the guard stays 0, and libssp's constructor draws it its own way
}

}  // namespace
