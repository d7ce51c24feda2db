# The part of the two mingw-w64 toolchain files they share: the compilers of
# the triple cx_mingw_triple (posix threads), Debian's mingw-w64 sysroot, and
# a static link of the C and C++ runtimes, so that programs and the DLL need
# nothing but system DLLs. The tests run under Wine.
set(CMAKE_C_COMPILER ${cx_mingw_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${cx_mingw_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${cx_mingw_triple}-windres)
set(CMAKE_DLLTOOL ${cx_mingw_triple}-dlltool)
# The Microsoft-format import library, and the program that proves it, are
# made with Debian's clang and lld-link (LLVM's Microsoft-compatible linker).
set(CX_CLANG clang)
set(CX_LLD_LINK lld-link)

set(CMAKE_FIND_ROOT_PATH /usr/${cx_mingw_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

find_program(CX_WINE wine)
if(CX_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CX_WINE})
endif()
