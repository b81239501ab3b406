# Cross build for 64-bit x86 Windows with Debian's mingw-w64 (packages
# g++-mingw-w64-x86-64-posix, gcc-mingw-w64-x86-64-posix); tests under wine's
# 64-bit loader (Debian: wine64). Debian's wine script starts the 32-bit
# loader first wherever wine32 is installed, and that fails on a kernel that
# refuses 32-bit code; the 64-bit loader runs on every x86-64 machine.
set(mingw_triplet x86_64-w64-mingw32)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(mingw_wine wine64)

include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
