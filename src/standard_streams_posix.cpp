// The standard streams on Linux and other POSIX systems: read(2) through
// stdio and write(2), with poll(2) where the descriptor would block.

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "screen.hpp"
#include "standard_streams.hpp"

namespace primes {

namespace {

// A call on a descriptor with O_NONBLOCK that would have blocked.
bool would_block(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

// Waits until the descriptor is ready for the events; false where the wait
// itself fails, with errno saying why.
bool wait_until_ready(int descriptor, short events) {
    pollfd watched{descriptor, events, 0};
    int ready;
    do {
        ready = poll(&watched, 1, -1);  // readiness, a hang-up or an error alike end the wait
    } while (ready < 0 && errno == EINTR);
    return ready > 0;
}

}  // namespace

void prepare_standard_streams() { std::signal(SIGXFSZ, SIG_IGN); }

int next_byte(std::FILE* in) {
    for (;;) {
        const int c = std::getc(in);
        // A read that would block took nothing: with the error cleared, the
        // next getc reads again.
        if (c != EOF || !std::ferror(in) || !would_block(errno) || !wait_until_ready(fileno(in), POLLIN)) {
            return c;
        }
        std::clearerr(in);
    }
}

const char* write_standard_output(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = write(STDOUT_FILENO, bytes.data(), bytes.size());
        if (written > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(written));
        } else if (written == 0) {
            return nothing_taken;
        } else if (errno != EINTR && !(would_block(errno) && wait_until_ready(STDOUT_FILENO, POLLOUT))) {
            return std::strerror(errno);
        }
    }
    return nullptr;
}

}  // namespace primes
