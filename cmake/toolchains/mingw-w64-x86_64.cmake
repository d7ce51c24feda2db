# Cross build for 64-bit Windows with Debian's mingw-w64 compilers.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(cx_mingw_triple x86_64-w64-mingw32)
# The same architecture as Microsoft's toolchains name it: the target of the
# Microsoft-format import library and of the program that proves it.
set(CX_MSVC_TRIPLE x86_64-pc-windows-msvc)
set(CX_MSVC_MACHINE x64)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
