#pragma once

// Where the program's standard input and output meet the system: the one
// place that knows the platform's calls for them, standard_streams_posix.cpp
// or standard_streams_windows.cpp, the build compiling the one that fits. A
// descriptor that would block (O_NONBLOCK, left on by whoever shares it) is
// waited on, so that it behaves as a blocking one.

#include <cstdio>
#include <string_view>

namespace primes {

// Readies the process before anything is read or written: on POSIX, a file
// size limit (ulimit -f) then fails the write that passes it, with EFBIG,
// rather than end the program by SIGXFSZ.
void prepare_standard_streams();

// The next byte of the stream, as std::getc gives it, or EOF (at the end, or
// with the stream's error set).
int next_byte(std::FILE* in);

// Writes all of the bytes to standard output, as a file or a pipe takes them
// (on Windows, each line feed as CR LF, as text mode writes it). Returns why
// not all of them could be written, in the system's words, or nullptr once
// all are.
const char* write_standard_output(std::string_view bytes);

}  // namespace primes
