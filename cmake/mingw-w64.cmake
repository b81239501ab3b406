# What the Windows cross builds share, with Debian's mingw-w64 -posix
# compilers, which bring std::mutex, as GoogleTest needs. The toolchain file of
# each build sets mingw_triplet, CMAKE_SYSTEM_PROCESSOR and mingw_wine (the
# wine that runs its executables) before it includes this one.
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${mingw_triplet}-gcc-posix)
set(CMAKE_CXX_COMPILER ${mingw_triplet}-g++-posix)
set(CMAKE_RC_COMPILER ${mingw_triplet}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${mingw_triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The C++ runtime goes into the executable, so that it needs no DLL beside it
# beyond those Windows ships.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Tests run the executables under wine.
find_program(PRIMES_WINE ${mingw_wine} PATHS /usr/lib/wine)
if(PRIMES_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${PRIMES_WINE})
endif()
