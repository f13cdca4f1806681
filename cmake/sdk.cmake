# The SDK for Windows host developers, made by the target `sdk` of the
# Windows cross build:
#
#   cmake --build build/windows --target sdk
#
# gives build/windows/sdk/retaillink-VERSION/ and its zip,
# build/windows/sdk/retaillink-VERSION.zip:
#
#   README.md                     for host developers (sdk/README.md)
#   bin/retaillink.dll            the DLL
#   include/retaillink.h          the public header
#   include/retaillink_version.h  the version it includes
#   lib/retaillink.def            the module-definition file the DLL is linked with
#   lib/libretaillink.dll.a       import library for MinGW
#   lib/retaillink.lib            import library for MSVC
#   msvc/retaillink.def           what MSVC's LIB makes retaillink.lib from,
#   msvc/retaillink_stubs.c       together with these stand-ins
#   bin/retaillink_host.dll       the host API's DLL (cdecl)
#   include/retaillink_host.h     its header
#   lib/retaillink_host.def       its module-definition file, from which MSVC's
#                                 LIB makes its import library as it is
#   lib/libretaillink_host.dll.a  its import library for MinGW
#   lib/retaillink_host.lib       its import library for MSVC
#   examples/                     the C, Python and C# examples, a goods list
#
# The MSVC import libraries are made as MSVC's tools make them, by LLVM's
# MSVC-compatible ones: clang for the MSVC target and lld-link for
# retaillink.lib, llvm-dlltool for retaillink_host.lib, whose functions have
# the C convention, so that their module-definition file is all LIB needs
# (Debian packages clang, lld and llvm).
find_program(RETAILLINK_MSVC_CC NAMES clang clang-14 DOC "clang, to compile for the MSVC target")
find_program(RETAILLINK_LLD_LINK NAMES lld-link lld-link-14 DOC "lld-link, LLVM's MSVC-compatible linker")
find_program(RETAILLINK_LLVM_DLLTOOL NAMES llvm-dlltool llvm-dlltool-14
             DOC "llvm-dlltool, which makes MSVC import libraries from a module-definition file")

set(RETAILLINK_SDK_NAME retaillink-${PROJECT_VERSION})
set(RETAILLINK_SDK_DIR ${PROJECT_BINARY_DIR}/sdk/${RETAILLINK_SDK_NAME})
set(RETAILLINK_SDK_ZIP ${PROJECT_BINARY_DIR}/sdk/${RETAILLINK_SDK_NAME}.zip)

configure_file(${PROJECT_SOURCE_DIR}/sdk/README.md ${PROJECT_BINARY_DIR}/sdk-readme/README.md @ONLY)

# Source files, copied to the same place in the bundle.
set(RETAILLINK_SDK_FILES
  include/retaillink.h
  include/retaillink_host.h
  examples/c/host_example.c
  examples/c/host_api_example.c
  examples/c/download_demo.c
  examples/python/retaillink_example.py
  examples/csharp/RetailLink.cs
  examples/goods.txt
)
list(TRANSFORM RETAILLINK_SDK_FILES PREPEND ${PROJECT_SOURCE_DIR}/ OUTPUT_VARIABLE sources)
list(JOIN RETAILLINK_SDK_FILES "|" files)
add_custom_command(OUTPUT ${RETAILLINK_SDK_ZIP}
  COMMAND ${CMAKE_COMMAND}
          -DDIR=${RETAILLINK_SDK_DIR} -DZIP=${RETAILLINK_SDK_ZIP}
          -DSOURCE=${PROJECT_SOURCE_DIR} "-DFILES=${files}"
          -DHEADERS=${RETAILLINK_GENERATED_INCLUDE_DIR}/retaillink_version.h
          -DREADME=${PROJECT_BINARY_DIR}/sdk-readme/README.md
          -DDLL=$<TARGET_FILE:retaillink> -DIMPORT_LIBRARY=$<TARGET_LINKER_FILE:retaillink>
          -DDEF=${RETAILLINK_WINDOWS_DEF_FILE} -DNAMES=${RETAILLINK_WINDOWS_EXPORTS_FILE}
          -DNM=${CMAKE_NM} -DCC=${RETAILLINK_MSVC_CC} -DLLD_LINK=${RETAILLINK_LLD_LINK}
          -DHOST_DLL=$<TARGET_FILE:retaillink_host>
          -DHOST_IMPORT_LIBRARY=$<TARGET_LINKER_FILE:retaillink_host>
          -DHOST_DEF=${RETAILLINK_HOST_DEF_FILE} -DDLLTOOL=${RETAILLINK_LLVM_DLLTOOL}
          -P ${PROJECT_SOURCE_DIR}/cmake/make_sdk.cmake
  DEPENDS retaillink retaillink_host ${sources} ${PROJECT_BINARY_DIR}/sdk-readme/README.md
          ${RETAILLINK_HOST_DEF_FILE}
          ${RETAILLINK_GENERATED_INCLUDE_DIR}/retaillink_version.h
          ${RETAILLINK_WINDOWS_DEF_FILE} ${RETAILLINK_WINDOWS_EXPORTS_FILE}
          ${PROJECT_SOURCE_DIR}/cmake/make_sdk.cmake
  COMMENT "Making the SDK ${RETAILLINK_SDK_NAME}"
  VERBATIM)
add_custom_target(sdk DEPENDS ${RETAILLINK_SDK_ZIP})
