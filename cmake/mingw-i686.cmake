# Cross build of the 32-bit Windows DLL with Debian's MinGW-w64 i686
# compiler (packages g++-mingw-w64-i686-posix and binutils-mingw-w64-i686):
#
#   cmake -S . -B build/windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake
#
# Every export is __stdcall here; mingw.cmake has what the two Windows
# builds share.
set(CMAKE_SYSTEM_PROCESSOR x86)
set(RETAILLINK_MINGW_TRIPLET i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw.cmake)
