// The standard streams on Windows, through the C library's descriptors. Its
// pipes and files have no mode in which a read or a write returns without
// waiting, and no signal for a file's size: a full disk is a failed write.

#include <io.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "screen.hpp"
#include "standard_streams.hpp"

namespace primes {

void prepare_standard_streams() {}

int next_byte(std::FILE* in) { return std::getc(in); }

// Standard output is in text mode, as the C library opens it: _write turns
// each line feed into CR LF and returns how many of the given bytes it took.
const char* write_standard_output(std::string_view bytes) {
    while (!bytes.empty()) {
        const int written =
            _write(1, bytes.data(), static_cast<unsigned>(std::min<std::size_t>(bytes.size(), INT_MAX)));
        if (written > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(written));
        } else if (written == 0) {
            return nothing_taken;
        } else if (errno != EINTR) {
            return std::strerror(errno);
        }
    }
    return nullptr;
}

}  // namespace primes
