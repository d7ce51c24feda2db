# Cross build for 32-bit Windows with Debian's mingw-w64 compilers.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)
set(cx_mingw_triple i686-w64-mingw32)
# The same architecture as Microsoft's toolchains name it: the target of the
# Microsoft-format import library and of the program that proves it.
set(CX_MSVC_TRIPLE i686-pc-windows-msvc)
set(CX_MSVC_MACHINE x86)

# Doubles computed in SSE2 registers, rounded to double at every step as on
# every other platform (the x87 unit's wider intermediates would change the
# last bit of converted angles on the wire). The stack is realigned where
# needed, since callers built by other compilers keep only 4-byte alignment.
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse -mstackrealign")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse -mstackrealign")

include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
