# What both Windows cross builds share, included by their toolchain files
# (mingw-i686.cmake for the 32-bit DLL, mingw-x86_64.cmake for the 64-bit
# one), which set RETAILLINK_MINGW_TRIPLET and CMAKE_SYSTEM_PROCESSOR first.
#
# The posix flavour is used for its C++ threads and std::filesystem support;
# the runtime libraries are linked statically, so a DLL needs no DLL beyond
# Windows' own.
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${RETAILLINK_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${RETAILLINK_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${RETAILLINK_MINGW_TRIPLET}-windres)
set(CMAKE_AR ${RETAILLINK_MINGW_TRIPLET}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${RETAILLINK_MINGW_TRIPLET}-ranlib CACHE FILEPATH "")
set(CMAKE_OBJDUMP ${RETAILLINK_MINGW_TRIPLET}-objdump CACHE FILEPATH "")
set(CMAKE_OBJCOPY ${RETAILLINK_MINGW_TRIPLET}-objcopy CACHE FILEPATH "")
set(CMAKE_STRIP ${RETAILLINK_MINGW_TRIPLET}-strip CACHE FILEPATH "")
set(CMAKE_NM ${RETAILLINK_MINGW_TRIPLET}-nm CACHE FILEPATH "")
set(CMAKE_DLLTOOL ${RETAILLINK_MINGW_TRIPLET}-dlltool CACHE FILEPATH "")

# Headers and libraries come from the MinGW-w64 tree only; build tools
# (wine, the host's cmake) from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${RETAILLINK_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
