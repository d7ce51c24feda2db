# A compiler of the Microsoft ABI from Debian's LLVM: clang for
# CX_MSVC_TARGET (i686- or x86_64-pc-windows-msvc), linking with lld-link.
# There is no Windows SDK or C runtime here, so CMake's test program, which
# would need them, is skipped.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER clang)
set(CMAKE_C_COMPILER_TARGET ${CX_MSVC_TARGET})
set(CMAKE_C_COMPILER_WORKS ON)
set(CMAKE_C_STANDARD_LIBRARIES "" CACHE STRING "No default system libraries")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-fuse-ld=lld")
