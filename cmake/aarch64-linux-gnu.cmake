# Cross build for 64-bit ARM Linux with Debian's g++-aarch64-linux-gnu. The
# libraries of the target come from Debian's arm64 packages beside this
# machine's own (multiarch: libc6:arm64, libstdc++6:arm64, libgtest-dev:arm64,
# libbenchmark-dev:arm64), where the packaging reads their dependencies too.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

# Tests run the executables under qemu-user (Debian: qemu-user). Its loader and
# libraries are those of the arm64 packages, at their places in this machine's
# file system.
find_program(PRIMES_QEMU_AARCH64 qemu-aarch64)
if(PRIMES_QEMU_AARCH64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${PRIMES_QEMU_AARCH64})
endif()
