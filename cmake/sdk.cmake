# The SDK for Windows host developers. Each Windows build makes its part of
# it, the files of its architecture (target `sdk_part`):
#
#   sdk-part/ARCH/bin/retaillink.dll        the DLL, stripped (release_dll.cmake)
#   sdk-part/ARCH/lib/retaillink.def        the module-definition file the DLL is linked with
#   sdk-part/ARCH/lib/libretaillink.dll.a   import library for MinGW
#   sdk-part/ARCH/lib/retaillink.lib        import library for MSVC
#   sdk-part/ARCH/msvc/retaillink_msvc.def  x86 only: what MSVC's LIB makes
#   sdk-part/ARCH/msvc/retaillink_stubs.c   retaillink.lib from
#   sdk-part/ARCH/bin/retaillink_host.dll   the host API's DLL (cdecl), stripped
#   sdk-part/ARCH/lib/retaillink_host.def   its module-definition file, from which
#                                           MSVC's LIB makes its import library as it is
#   sdk-part/ARCH/lib/libretaillink_host.dll.a  its import library for MinGW
#   sdk-part/ARCH/lib/retaillink_host.lib   its import library for MSVC
#   sdk-part/debug/ARCH/bin/retaillink.dll.debug, retaillink_host.dll.debug
#                                           the DLLs' debug information
#
# ARCH being x86 or x64. The 32-bit build makes the bundle (target `sdk`):
#
#   cmake --build build/windows --target sdk
#
# gives build/windows/sdk/retaillink-VERSION/ and its zip,
# build/windows/sdk/retaillink-VERSION.zip:
#
#   README.md, LICENSE            for host developers (sdk/README.md), the licence
#   include/retaillink.h          the public header
#   include/retaillink_host.h     the host API's header
#   include/retaillink_version.h  the version both headers include (made by the build)
#   examples/                     the C, Python and C# examples, a goods list,
#                                 the virtual device's ready scenarios
#   x86/...                       the 32-bit build's part
#   x64/...                       the 64-bit build's part
#
# and the debug information of both DLLs, laid out as in the bundle so that
# it unpacks beside them, in build/windows/sdk/retaillink-VERSION-debug.zip.
# The 64-bit part comes from the 64-bit build in RETAILLINK_SDK_X64_BUILD,
# which the target configures (without tests) when it is not there yet.
#
# The MSVC import library is made as MSVC's tools make it, by LLVM's
# MSVC-compatible ones: clang for the MSVC target, lld-link and llvm-dlltool
# (Debian packages clang, lld and llvm).
find_program(RETAILLINK_MSVC_CC NAMES clang clang-14 DOC "clang, to compile for the MSVC target")
find_program(RETAILLINK_LLD_LINK NAMES lld-link lld-link-14 DOC "lld-link, LLVM's MSVC-compatible linker")
find_program(RETAILLINK_LLVM_DLLTOOL NAMES llvm-dlltool llvm-dlltool-14
             DOC "llvm-dlltool, which makes MSVC import libraries from a module-definition file")

if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(RETAILLINK_SDK_ARCH x64)
else()
  set(RETAILLINK_SDK_ARCH x86)
endif()
set(RETAILLINK_SDK_PART_DIR ${PROJECT_BINARY_DIR}/sdk-part/${RETAILLINK_SDK_ARCH})
set(RETAILLINK_SDK_PART_DEBUG_DIR ${PROJECT_BINARY_DIR}/sdk-part/debug/${RETAILLINK_SDK_ARCH})
set(part_stamp ${PROJECT_BINARY_DIR}/sdk-part/${RETAILLINK_SDK_ARCH}.stamp)
set(stripped ${RETAILLINK_RELEASE_DIR}/bin/retaillink.dll)
set(debug ${RETAILLINK_RELEASE_DIR}/debug/retaillink.dll.debug)
set(host_stripped ${RETAILLINK_RELEASE_DIR}/bin/retaillink_host.dll)
set(host_debug ${RETAILLINK_RELEASE_DIR}/debug/retaillink_host.dll.debug)
add_custom_command(OUTPUT ${part_stamp}
  COMMAND ${CMAKE_COMMAND}
          -DPART=${RETAILLINK_SDK_PART_DIR} -DDEBUG_PART=${RETAILLINK_SDK_PART_DEBUG_DIR}
          -DARCH=${RETAILLINK_SDK_ARCH} -DSTAMP=${part_stamp}
          -DDLL=$<TARGET_FILE:retaillink> -DSTRIPPED=${stripped} -DDEBUG=${debug}
          -DIMPORT_LIBRARY=$<TARGET_LINKER_FILE:retaillink>
          -DDEF=${RETAILLINK_WINDOWS_DEF_FILE} -DNAMES=${RETAILLINK_WINDOWS_EXPORTS_FILE}
          -DNM=${CMAKE_NM} -DCC=${RETAILLINK_MSVC_CC} -DLLD_LINK=${RETAILLINK_LLD_LINK}
          -DDLLTOOL=${RETAILLINK_LLVM_DLLTOOL}
          -DHOST_STRIPPED=${host_stripped} -DHOST_DEBUG=${host_debug}
          -DHOST_IMPORT_LIBRARY=$<TARGET_LINKER_FILE:retaillink_host>
          -DHOST_DEF=${RETAILLINK_HOST_DEF_FILE}
          -P ${PROJECT_SOURCE_DIR}/cmake/make_sdk_part.cmake
  DEPENDS retaillink_release ${stripped} ${debug} ${RETAILLINK_WINDOWS_DEF_FILE}
          retaillink_host_release ${host_stripped} ${host_debug} ${RETAILLINK_HOST_DEF_FILE}
          ${RETAILLINK_WINDOWS_EXPORTS_FILE} ${PROJECT_SOURCE_DIR}/cmake/make_sdk_part.cmake
  COMMENT "Making the SDK's ${RETAILLINK_SDK_ARCH} part"
  VERBATIM)
add_custom_target(sdk_part DEPENDS ${part_stamp})

if(RETAILLINK_SDK_ARCH STREQUAL "x64")
  return()
endif()

set(RETAILLINK_SDK_NAME retaillink-${PROJECT_VERSION})
set(RETAILLINK_SDK_DIR ${PROJECT_BINARY_DIR}/sdk/${RETAILLINK_SDK_NAME})
set(RETAILLINK_SDK_ZIP ${PROJECT_BINARY_DIR}/sdk/${RETAILLINK_SDK_NAME}.zip)
set(RETAILLINK_SDK_DEBUG_ZIP ${PROJECT_BINARY_DIR}/sdk/${RETAILLINK_SDK_NAME}-debug.zip)
set(RETAILLINK_SDK_X64_BUILD ${PROJECT_BINARY_DIR}/x64 CACHE PATH
    "The 64-bit Windows build whose part the SDK bundle takes (configured when it is not there)")

configure_file(${PROJECT_SOURCE_DIR}/sdk/README.md ${PROJECT_BINARY_DIR}/sdk-readme/README.md @ONLY)

# Source files, copied to the same place in the bundle.
set(RETAILLINK_SDK_FILES
  LICENSE
  include/retaillink.h
  include/retaillink_host.h
  examples/c/host_example.c
  examples/c/host_api_example.c
  examples/c/download_demo.c
  examples/python/retaillink_example.py
  examples/csharp/RetailLink.cs
  examples/goods.txt
  examples/scenarios/end-of-day-upload.scenario
  examples/scenarios/goods-query.scenario
  examples/scenarios/goods-download-unplugged.scenario
  examples/scenarios/listener-stall.scenario
)
list(TRANSFORM RETAILLINK_SDK_FILES PREPEND ${PROJECT_SOURCE_DIR}/ OUTPUT_VARIABLE sources)
list(JOIN RETAILLINK_SDK_FILES "|" files)
# The 64-bit part is made by its own build every time: that build knows
# whether anything of it is out of date.
add_custom_target(sdk_part_x64
  COMMAND ${CMAKE_COMMAND} -DBUILD=${RETAILLINK_SDK_X64_BUILD} -DSOURCE=${PROJECT_SOURCE_DIR}
          -DGENERATOR=${CMAKE_GENERATOR} -DBUILD_TYPE=${CMAKE_BUILD_TYPE}
          -P ${PROJECT_SOURCE_DIR}/cmake/build_x64_part.cmake
  COMMENT "Making the SDK's x64 part in ${RETAILLINK_SDK_X64_BUILD}"
  VERBATIM)
add_custom_target(sdk
  COMMAND ${CMAKE_COMMAND}
          -DDIR=${RETAILLINK_SDK_DIR} -DZIP=${RETAILLINK_SDK_ZIP} -DDEBUG_ZIP=${RETAILLINK_SDK_DEBUG_ZIP}
          -DSOURCE=${PROJECT_SOURCE_DIR} "-DFILES=${files}"
          -DHEADERS=${RETAILLINK_GENERATED_INCLUDE_DIR}/retaillink_version.h
          -DREADME=${PROJECT_BINARY_DIR}/sdk-readme/README.md
          "-DPARTS=x86=${PROJECT_BINARY_DIR}/sdk-part|x64=${RETAILLINK_SDK_X64_BUILD}/sdk-part"
          -P ${PROJECT_SOURCE_DIR}/cmake/make_sdk.cmake
  DEPENDS ${sources} ${PROJECT_BINARY_DIR}/sdk-readme/README.md
          ${RETAILLINK_GENERATED_INCLUDE_DIR}/retaillink_version.h
          ${PROJECT_SOURCE_DIR}/cmake/make_sdk.cmake
  COMMENT "Making the SDK ${RETAILLINK_SDK_NAME}"
  VERBATIM)
add_dependencies(sdk sdk_part sdk_part_x64)
