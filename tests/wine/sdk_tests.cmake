# The SDK (cmake/sdk.cmake), checked as a host developer receives it. Every
# Windows build checks its own part: its files, the stripped DLL against
# its debug information, the export and import tables of the DLL, the MSVC
# import library, the example built from the part with MinGW and a host
# program built as MSVC builds one, both run under Wine, and the DLL's
# version resource. The 32-bit build also makes the bundle of both parts
# and checks what it holds, and the C# declarations against it.
find_program(RETAILLINK_PYTHON3 python3 REQUIRED)
find_program(RETAILLINK_LLVM_READOBJ NAMES llvm-readobj llvm-readobj-14 REQUIRED)
set(part ${RETAILLINK_SDK_PART_DIR})
set(part_dll ${part}/bin/retaillink.dll)
set(part_debug ${RETAILLINK_SDK_PART_DEBUG_DIR}/bin/retaillink.dll.debug)
set(sdk_check ${CMAKE_CURRENT_SOURCE_DIR}/sdk_check.cmake)
set(sdk_programs ${CMAKE_CURRENT_BINARY_DIR}/sdk_programs)
if(RETAILLINK_SDK_ARCH STREQUAL "x64")
  set(msvc_target x86_64-pc-windows-msvc)
else()
  set(msvc_target i686-pc-windows-msvc)
endif()

# Makes the part: the tests below read it.
add_test(NAME sdk_part COMMAND ${CMAKE_COMMAND} --build ${PROJECT_BINARY_DIR} --target sdk_part --parallel 8)
set_tests_properties(sdk_part PROPERTIES FIXTURES_SETUP sdk_part TIMEOUT 300)

# Exactly the files it should hold, the built DLL stripped, the import
# library and module-definition file as built.
add_test(NAME sdk_part_contents
  COMMAND ${CMAKE_COMMAND} -DMODE=part-contents -DPART=${part} -DARCH=${RETAILLINK_SDK_ARCH}
          -DDEBUG_PART=${RETAILLINK_SDK_PART_DEBUG_DIR}
          -DSTRIPPED=${RETAILLINK_RELEASE_DIR}/bin/retaillink.dll
          -DDEBUG=${RETAILLINK_RELEASE_DIR}/debug/retaillink.dll.debug
          -DIMPORT_LIBRARY=$<TARGET_LINKER_FILE:retaillink> -DDEF=${RETAILLINK_WINDOWS_DEF_FILE}
          -DHOST_STRIPPED=${RETAILLINK_RELEASE_DIR}/bin/retaillink_host.dll
          -DHOST_DEBUG=${RETAILLINK_RELEASE_DIR}/debug/retaillink_host.dll.debug
          -DHOST_IMPORT_LIBRARY=$<TARGET_LINKER_FILE:retaillink_host>
          -DHOST_DEF=${RETAILLINK_HOST_DEF_FILE}
          -P ${sdk_check})
# The DLL carries neither symbols nor debug sections, and links the file
# that holds them.
add_test(NAME sdk_dll_stripped
  COMMAND ${RETAILLINK_PYTHON3} ${PROJECT_SOURCE_DIR}/tests/packaging/check_stripped_dll.py
          --objdump ${CMAKE_OBJDUMP} ${part_dll} ${part_debug})

# The part's DLL passes the checks of the built one.
add_test(NAME sdk_dll_imports
  COMMAND ${CMAKE_COMMAND} -DDLL=${part_dll} -DOBJDUMP=${CMAKE_OBJDUMP}
          "-DALLOWED=kernel32.dll;user32.dll;hid.dll;setupapi.dll;msvcrt.dll"
          -P ${CMAKE_CURRENT_SOURCE_DIR}/check_dll_imports.cmake)
add_test(NAME sdk_dll_exports
  COMMAND ${CMAKE_COMMAND} -DDLL=${part_dll} -DOBJDUMP=${CMAKE_OBJDUMP}
          -DEXPECTED=${RETAILLINK_WINDOWS_EXPORTS_FILE}
          -P ${CMAKE_CURRENT_SOURCE_DIR}/check_dll_exports.cmake)

# Each import of retaillink.lib is the name a caller links, bound to the
# DLL's export of that function.
add_test(NAME sdk_msvc_import_library
  COMMAND ${CMAKE_COMMAND} -DMODE=msvc-library -DLIB=${part}/lib/retaillink.lib
          -DARCH=${RETAILLINK_SDK_ARCH} -DREADOBJ=${RETAILLINK_LLVM_READOBJ}
          -DNAMES=${RETAILLINK_WINDOWS_EXPORTS_FILE} -P ${sdk_check})

# The host API's DLL the same way; its import library binds the C
# convention's names.
set(part_host_dll ${part}/bin/retaillink_host.dll)
add_test(NAME sdk_host_dll_stripped
  COMMAND ${RETAILLINK_PYTHON3} ${PROJECT_SOURCE_DIR}/tests/packaging/check_stripped_dll.py
          --objdump ${CMAKE_OBJDUMP} ${part_host_dll}
          ${RETAILLINK_SDK_PART_DEBUG_DIR}/bin/retaillink_host.dll.debug)
add_test(NAME sdk_host_dll_imports
  COMMAND ${CMAKE_COMMAND} -DDLL=${part_host_dll} -DOBJDUMP=${CMAKE_OBJDUMP}
          "-DALLOWED=kernel32.dll;user32.dll;hid.dll;setupapi.dll;msvcrt.dll"
          -P ${CMAKE_CURRENT_SOURCE_DIR}/check_dll_imports.cmake)
add_test(NAME sdk_host_dll_exports
  COMMAND ${CMAKE_COMMAND} -DDLL=${part_host_dll} -DOBJDUMP=${CMAKE_OBJDUMP}
          -DEXPECTED=${RETAILLINK_HOST_NAMES_FILE}
          -P ${CMAKE_CURRENT_SOURCE_DIR}/check_dll_exports.cmake)
add_test(NAME sdk_host_msvc_import_library
  COMMAND ${CMAKE_COMMAND} -DMODE=msvc-library -DLIB=${part}/lib/retaillink_host.lib
          -DARCH=${RETAILLINK_SDK_ARCH} -DCONVENTION=cdecl -DREADOBJ=${RETAILLINK_LLVM_READOBJ}
          -DNAMES=${RETAILLINK_HOST_NAMES_FILE} -P ${sdk_check})

set_tests_properties(sdk_part_contents sdk_dll_stripped sdk_dll_imports sdk_dll_exports
                     sdk_msvc_import_library sdk_host_dll_stripped sdk_host_dll_imports
                     sdk_host_dll_exports sdk_host_msvc_import_library
                     PROPERTIES FIXTURES_REQUIRED sdk_part)

# Host programs built from the part and the public header alone, each
# beside the part's DLL: the C example with MinGW, and a program compiled
# for the MSVC target and linked against retaillink.lib by lld-link, as
# MSVC's tools do.
add_test(NAME sdk_programs
  COMMAND ${CMAKE_COMMAND} -DMODE=build -DPART=${part} -DINCLUDE=${PROJECT_SOURCE_DIR}/include
          -DGENERATED=${RETAILLINK_GENERATED_INCLUDE_DIR}
          -DEXAMPLES=${PROJECT_SOURCE_DIR}/examples -DOUT=${sdk_programs}
          -DARCH=${RETAILLINK_SDK_ARCH} -DMSVC_TARGET=${msvc_target}
          -DMINGW_CC=${CMAKE_C_COMPILER} -DCC=${RETAILLINK_MSVC_CC} -DLLD_LINK=${RETAILLINK_LLD_LINK}
          -DCONSUMER=${CMAKE_CURRENT_SOURCE_DIR}/msvc_consumer.c
          -DHOST_CONSUMER=${PROJECT_SOURCE_DIR}/tests/install/consumer/host_consumer.c
          -DMSVC_HOST_CONSUMER=${CMAKE_CURRENT_SOURCE_DIR}/msvc_host_consumer.c
          -DEXPORT_LIST_DIR=${RETAILLINK_EXPORT_CALLS_DIR}
          -P ${sdk_check})
set_tests_properties(sdk_programs PROPERTIES FIXTURES_REQUIRED sdk_part FIXTURES_SETUP sdk_programs)

add_test(NAME sdk_mingw_example
  COMMAND ${CMAKE_COMMAND} ${RETAILLINK_WINE_ARGS} -DRUN=${sdk_programs}/host_example.exe
          -DGOODS=${PROJECT_SOURCE_DIR}/examples/goods.txt
          -DWORK=${CMAKE_CURRENT_BINARY_DIR}/sdk_mingw_example
          -DEXPECTED=${PROJECT_SOURCE_DIR}/tests/examples/host_example.out -DFEED=ON
          -P ${PROJECT_SOURCE_DIR}/tests/examples/run_host_example.cmake)
add_test(NAME sdk_msvc_consumer
  COMMAND ${CMAKE_COMMAND} ${RETAILLINK_WINE_ARGS} -DMODE=msvc-run
          -DPROGRAM=${sdk_programs}/msvc_consumer.exe
          -DWORK=${CMAKE_CURRENT_BINARY_DIR}/sdk_msvc_consumer -P ${sdk_check})
# The host API's programs built from the part: its example, and a host
# built each way.
add_test(NAME sdk_mingw_host_api_example
  COMMAND ${CMAKE_COMMAND} ${RETAILLINK_WINE_ARGS} -DRUN=${sdk_programs}/host_api_example.exe
          -DGOODS=${PROJECT_SOURCE_DIR}/examples/goods.txt
          -DWORK=${CMAKE_CURRENT_BINARY_DIR}/sdk_mingw_host_api_example
          -DEXPECTED=${PROJECT_SOURCE_DIR}/tests/examples/host_api_example.out -DFEED=ON
          -P ${PROJECT_SOURCE_DIR}/tests/examples/run_host_example.cmake)
foreach(program host_consumer msvc_host_consumer)
  add_test(NAME sdk_${program}
    COMMAND ${CMAKE_COMMAND} ${RETAILLINK_WINE_ARGS} -DMODE=host-run
            -DPROGRAM=${sdk_programs}/${program}.exe
            -DWORK=${CMAKE_CURRENT_BINARY_DIR}/sdk_${program} -P ${sdk_check})
endforeach()
set_tests_properties(sdk_mingw_host_api_example sdk_host_consumer sdk_msvc_host_consumer
                     PROPERTIES FIXTURES_REQUIRED "wine;sdk_programs" TIMEOUT 300)

# The version resource, read with GetFileVersionInfo, is the project's.
add_executable(version_check version_check.c)
target_compile_options(version_check PRIVATE -Wall -Wextra ${RETAILLINK_WERROR_FLAG})
target_link_libraries(version_check PRIVATE version)
target_link_options(version_check PRIVATE -static)
add_test(NAME sdk_version_resource
  COMMAND ${CMAKE_COMMAND} ${RETAILLINK_WINE_ARGS} -DMODE=version
          -DPROGRAM=$<TARGET_FILE:version_check> -DDLL=${part_dll} -DVERSION=${PROJECT_VERSION}
          -DWORK=${CMAKE_CURRENT_BINARY_DIR}/sdk_version_resource -P ${sdk_check})

set_tests_properties(sdk_mingw_example sdk_msvc_consumer PROPERTIES
                     FIXTURES_REQUIRED "wine;sdk_programs" TIMEOUT 300)
add_test(NAME sdk_host_version_resource
  COMMAND ${CMAKE_COMMAND} ${RETAILLINK_WINE_ARGS} -DMODE=version
          -DPROGRAM=$<TARGET_FILE:version_check> -DDLL=${part_host_dll} -DVERSION=${PROJECT_VERSION}
          -DWORK=${CMAKE_CURRENT_BINARY_DIR}/sdk_host_version_resource -P ${sdk_check})
set_tests_properties(sdk_version_resource sdk_host_version_resource PROPERTIES
                     FIXTURES_REQUIRED "wine;sdk_part" TIMEOUT 300)

if(RETAILLINK_SDK_ARCH STREQUAL "x64")
  return()
endif()

# ---- The bundle, made by the 32-bit build ------------------------------------

# Makes the bundle, the 64-bit part included (from RETAILLINK_SDK_X64_BUILD).
add_test(NAME sdk_bundle COMMAND ${CMAKE_COMMAND} --build ${PROJECT_BINARY_DIR} --target sdk --parallel 8)
# After the part is made: two builds at once in one folder would race.
set_tests_properties(sdk_bundle PROPERTIES FIXTURES_SETUP sdk FIXTURES_REQUIRED sdk_part
                     TIMEOUT 600)

# Exactly the files it should hold, the zip the same as the folder, the
# debug zip the debug files of both parts; the parts, header, licence and
# examples as made and as in the sources.
add_test(NAME sdk_contents
  COMMAND ${CMAKE_COMMAND} -DMODE=contents -DDIR=${RETAILLINK_SDK_DIR} -DZIP=${RETAILLINK_SDK_ZIP}
          -DDEBUG_ZIP=${RETAILLINK_SDK_DEBUG_ZIP} -DSOURCE=${PROJECT_SOURCE_DIR}
          -DVERSION=${PROJECT_VERSION}
          "-DPARTS=x86=${PROJECT_BINARY_DIR}/sdk-part|x64=${RETAILLINK_SDK_X64_BUILD}/sdk-part"
          -DGENERATED=${RETAILLINK_GENERATED_INCLUDE_DIR}
          -DWORK=${CMAKE_CURRENT_BINARY_DIR}/sdk_contents -P ${sdk_check})

# The C# declarations and the Python example's sizes against the bundle's
# header and the 32-bit DLL's module-definition file.
add_test(NAME sdk_bindings
  COMMAND ${RETAILLINK_PYTHON3} ${PROJECT_SOURCE_DIR}/tests/examples/check_bindings.py
          --header ${RETAILLINK_SDK_DIR}/include/retaillink.h
          --def ${RETAILLINK_SDK_DIR}/x86/lib/retaillink.def
          --csharp ${RETAILLINK_SDK_DIR}/examples/csharp/RetailLink.cs
          --python ${RETAILLINK_SDK_DIR}/examples/python/retaillink_example.py)

set_tests_properties(sdk_contents sdk_bindings PROPERTIES FIXTURES_REQUIRED sdk)
