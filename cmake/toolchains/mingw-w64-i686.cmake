# Cross build for 32-bit Windows with Debian's mingw-w64 compilers (posix threads).
# Programs and the DLL carry the C and C++ runtimes inside, so they need
# nothing but system DLLs; the tests run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)
set(cx_mingw_triple i686-w64-mingw32)

set(CMAKE_C_COMPILER ${cx_mingw_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${cx_mingw_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${cx_mingw_triple}-windres)
set(CMAKE_DLLTOOL ${cx_mingw_triple}-dlltool)

set(CMAKE_FIND_ROOT_PATH /usr/${cx_mingw_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Doubles computed in SSE2 registers, rounded to double at every step as on
# every other platform (the x87 unit's wider intermediates would change the
# last bit of converted angles on the wire). The stack is realigned where
# needed, since callers built by other compilers keep only 4-byte alignment.
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse -mstackrealign")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse -mstackrealign")

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

find_program(CX_WINE wine)
if(CX_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CX_WINE})
endif()
