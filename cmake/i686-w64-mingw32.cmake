# Cross build for 32-bit x86 Windows with Debian's mingw-w64 (packages
# g++-mingw-w64-i686-posix, gcc-mingw-w64-i686-posix); tests under wine
# (Debian: wine and wine32).
set(mingw_triplet i686-w64-mingw32)
set(CMAKE_SYSTEM_PROCESSOR x86)
set(mingw_wine wine)

# SSE2 is the floor of every 32-bit Windows in use today; it also keeps
# floating point off the x87 stack.
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")

include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
