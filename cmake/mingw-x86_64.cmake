# Cross build of the 64-bit Windows DLLs with Debian's MinGW-w64 x86-64
# compiler (packages g++-mingw-w64-x86-64-posix and
# binutils-mingw-w64-x86-64):
#
#   cmake -S . -B build/windows-x64 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-x86_64.cmake
#
# x64 has one calling convention, so the DLL exports every function under
# its plain name, as the Linux library does. The tests run under 64-bit
# Wine (Debian's wine64).
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(RETAILLINK_MINGW_TRIPLET x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw.cmake)
