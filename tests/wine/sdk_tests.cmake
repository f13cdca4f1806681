# The SDK bundle (target sdk, cmake/sdk.cmake), checked as a host developer
# receives it: its files, the export and import tables of its DLL, its MSVC
# import library, the example built from it with MinGW and a host program
# built from it as MSVC builds one, both run under Wine, the DLL's version
# resource and the C# declarations.
find_program(RETAILLINK_PYTHON3 python3 REQUIRED)
find_program(RETAILLINK_LLVM_READOBJ NAMES llvm-readobj llvm-readobj-14 REQUIRED)
set(sdk_dll ${RETAILLINK_SDK_DIR}/bin/retaillink.dll)
set(sdk_check ${CMAKE_CURRENT_SOURCE_DIR}/sdk_check.cmake)
set(sdk_programs ${CMAKE_CURRENT_BINARY_DIR}/sdk_programs)

# Makes the bundle: the tests below read it.
add_test(NAME sdk_bundle COMMAND ${CMAKE_COMMAND} --build ${PROJECT_BINARY_DIR} --target sdk --parallel 8)
set_tests_properties(sdk_bundle PROPERTIES FIXTURES_SETUP sdk TIMEOUT 300)

# Exactly the files it should hold, the zip the same as the folder, the
# built DLL, header, import library, module-definition file and examples.
add_test(NAME sdk_contents
  COMMAND ${CMAKE_COMMAND} -DMODE=contents -DDIR=${RETAILLINK_SDK_DIR} -DZIP=${RETAILLINK_SDK_ZIP}
          -DSOURCE=${PROJECT_SOURCE_DIR} -DVERSION=${PROJECT_VERSION}
          -DDLL=$<TARGET_FILE:retaillink> -DIMPORT_LIBRARY=$<TARGET_LINKER_FILE:retaillink>
          -DDEF=${RETAILLINK_WINDOWS_DEF_FILE} -DWORK=${CMAKE_CURRENT_BINARY_DIR}/sdk_contents
          -P ${sdk_check})

# The bundle's DLL passes the checks of the built one.
add_test(NAME sdk_dll_imports
  COMMAND ${CMAKE_COMMAND} -DDLL=${sdk_dll} -DOBJDUMP=${CMAKE_OBJDUMP}
          "-DALLOWED=kernel32.dll;user32.dll;hid.dll;setupapi.dll;msvcrt.dll"
          -P ${CMAKE_CURRENT_SOURCE_DIR}/check_dll_imports.cmake)
add_test(NAME sdk_dll_exports
  COMMAND ${CMAKE_COMMAND} -DDLL=${sdk_dll} -DOBJDUMP=${CMAKE_OBJDUMP}
          -DEXPECTED=${RETAILLINK_WINDOWS_EXPORTS_FILE}
          -P ${CMAKE_CURRENT_SOURCE_DIR}/check_dll_exports.cmake)

# Each import of retaillink.lib is the stdcall name a caller links, bound
# to the DLL's export of that function.
add_test(NAME sdk_msvc_import_library
  COMMAND ${CMAKE_COMMAND} -DMODE=msvc-library -DLIB=${RETAILLINK_SDK_DIR}/lib/retaillink.lib
          -DREADOBJ=${RETAILLINK_LLVM_READOBJ} -DNAMES=${RETAILLINK_WINDOWS_EXPORTS_FILE}
          -P ${sdk_check})

# The C# declarations and the Python example's sizes against the bundle's
# header and module-definition file.
add_test(NAME sdk_bindings
  COMMAND ${RETAILLINK_PYTHON3} ${PROJECT_SOURCE_DIR}/tests/examples/check_bindings.py
          --header ${RETAILLINK_SDK_DIR}/include/retaillink.h
          --def ${RETAILLINK_SDK_DIR}/lib/retaillink.def
          --csharp ${RETAILLINK_SDK_DIR}/examples/csharp/RetailLink.cs
          --python ${RETAILLINK_SDK_DIR}/examples/python/retaillink_example.py)

set_tests_properties(sdk_contents sdk_dll_imports sdk_dll_exports sdk_msvc_import_library
                     sdk_bindings PROPERTIES FIXTURES_REQUIRED sdk)

# Host programs built from the bundle alone, each beside the bundle's DLL:
# the C example with MinGW, and a program compiled for the MSVC target and
# linked against retaillink.lib by lld-link, as MSVC's tools do.
add_test(NAME sdk_programs
  COMMAND ${CMAKE_COMMAND} -DMODE=build -DDIR=${RETAILLINK_SDK_DIR} -DOUT=${sdk_programs}
          -DMINGW_CC=${CMAKE_C_COMPILER} -DCC=${RETAILLINK_MSVC_CC} -DLLD_LINK=${RETAILLINK_LLD_LINK}
          -DCONSUMER=${CMAKE_CURRENT_SOURCE_DIR}/msvc_consumer.c
          -DEXPORT_LIST_DIR=${RETAILLINK_EXPORT_CALLS_DIR}
          -P ${sdk_check})
set_tests_properties(sdk_programs PROPERTIES FIXTURES_REQUIRED sdk FIXTURES_SETUP sdk_programs)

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

# The version resource, read with GetFileVersionInfo, is the project's.
add_executable(version_check version_check.c)
target_compile_options(version_check PRIVATE -Wall -Wextra ${RETAILLINK_WERROR_FLAG})
target_link_libraries(version_check PRIVATE version)
target_link_options(version_check PRIVATE -static)
add_test(NAME sdk_version_resource
  COMMAND ${CMAKE_COMMAND} ${RETAILLINK_WINE_ARGS} -DMODE=version
          -DPROGRAM=$<TARGET_FILE:version_check> -DDLL=${sdk_dll} -DVERSION=${PROJECT_VERSION}
          -DWORK=${CMAKE_CURRENT_BINARY_DIR}/sdk_version_resource -P ${sdk_check})

set_tests_properties(sdk_mingw_example sdk_msvc_consumer PROPERTIES
                     FIXTURES_REQUIRED "wine;sdk_programs" TIMEOUT 300)
set_tests_properties(sdk_version_resource PROPERTIES FIXTURES_REQUIRED "wine;sdk" TIMEOUT 300)
