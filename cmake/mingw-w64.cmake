# Cross toolchain: Windows x86-64 with Debian's MinGW-w64 (posix threads). scripts/check-windows uses it
# to configure the tree as Windows would and compile the Windows sources for their syntax.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
