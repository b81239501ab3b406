# Cross build for 32-bit x86 Windows with Debian's mingw-w64 (packages
# g++-mingw-w64-i686-posix, gcc-mingw-w64-i686-posix). The -posix compilers
# bring std::mutex, which GoogleTest needs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# SSE2 is the floor of every 32-bit Windows in use today; it also keeps
# floating point off the x87 stack.
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")
# The C++ runtime goes into the executable, so that it needs no DLL beside it
# beyond those Windows ships.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Tests run the executables under wine (Debian: wine and wine32).
find_program(PRIMES_WINE wine)
if(PRIMES_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${PRIMES_WINE})
endif()
