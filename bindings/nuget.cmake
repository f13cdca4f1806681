# The NuGet package of the .NET library, made by the 32-bit Windows build
# (target `nupkg`, which its tests make):
#
#   nuget/RetailLink.VERSION.nupkg
#     RetailLink.nuspec                             what the package is
#     lib/net45/RetailLink.dll, RetailLink.xml      the library (mcs) and its documentation
#     build/net45/RetailLink.targets                for .NET Framework projects, which take no
#                                                   native library from runtimes/: copies the one
#                                                   of the project's platform beside the program
#     runtimes/win-x86/native/retaillink_host.dll   this build's DLL, stripped
#     runtimes/win-x64/native/retaillink_host.dll   the 64-bit build's (RETAILLINK_SDK_X64_BUILD)
#     runtimes/linux-x64/native/libretaillink_host.so   the Linux build's library, stripped
#                                                   (RETAILLINK_NUGET_LINUX_BUILD)
#     LICENSE, README.md                            the licence, how to use it
#     [Content_Types].xml, _rels/.rels              the package's parts, as NuGet writes them
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  return()
endif()
find_program(RETAILLINK_MCS mcs DOC "Mono's C# compiler, for the .NET library")
# As cmake/sdk.cmake has it: the 64-bit build whose part the SDK takes.
set(RETAILLINK_SDK_X64_BUILD ${PROJECT_BINARY_DIR}/x64 CACHE PATH
    "The 64-bit Windows build whose part the SDK bundle takes (configured when it is not there)")
find_program(RETAILLINK_PYTHON3 python3 REQUIRED)
set(RETAILLINK_NUGET_LINUX_BUILD ${PROJECT_SOURCE_DIR}/build/linux CACHE PATH
    "The Linux build whose libretaillink_host.so the NuGet package carries")
# The Linux library is stripped by the system's strip, not the cross build's.
find_program(RETAILLINK_ELF_STRIP NAMES strip PATHS /usr/bin /bin NO_DEFAULT_PATH
             NO_CMAKE_FIND_ROOT_PATH DOC "the strip of ELF files, for the Linux library")
set(RETAILLINK_NUPKG ${PROJECT_BINARY_DIR}/nuget/RetailLink.${PROJECT_VERSION}.nupkg)
file(GLOB csharp_library_files CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/csharp/RetailLink/*.cs)
add_custom_target(nupkg
  COMMAND ${CMAKE_COMMAND}
          -DOUT=${RETAILLINK_NUPKG} -DSTAGE=${PROJECT_BINARY_DIR}/nuget/stage
          -DVERSION=${PROJECT_VERSION} -DSOURCE=${PROJECT_SOURCE_DIR} -DMCS=${RETAILLINK_MCS}
          -DX86=${PROJECT_BINARY_DIR}/release/bin/retaillink_host.dll
          -DX64=${RETAILLINK_SDK_X64_BUILD}/sdk-part/x64/bin/retaillink_host.dll
          -DLINUX_LIBRARY=${RETAILLINK_NUGET_LINUX_BUILD}/src/host/libretaillink_host.so.0
          -DSTRIP=${RETAILLINK_ELF_STRIP} -DPYTHON=${RETAILLINK_PYTHON3}
          -P ${CMAKE_CURRENT_SOURCE_DIR}/make_nupkg.cmake
  DEPENDS ${csharp_library_files} ${CMAKE_CURRENT_SOURCE_DIR}/make_nupkg.cmake
          ${CMAKE_CURRENT_SOURCE_DIR}/csharp/RetailLink.targets
  COMMENT "Making the NuGet package RetailLink.${PROJECT_VERSION}.nupkg"
  VERBATIM)
add_dependencies(nupkg retaillink_host_release sdk_part_x64)

if(RETAILLINK_BUILD_TESTS)
  enable_testing()
  add_test(NAME nupkg COMMAND ${CMAKE_COMMAND} --build ${PROJECT_BINARY_DIR} --target nupkg)
  set_tests_properties(nupkg PROPERTIES FIXTURES_SETUP nupkg TIMEOUT 600)
  # What it holds, each native library of its architecture and the
  # shipped one, and the library under Mono from the package alone.
  add_test(NAME nupkg_contents
    COMMAND ${RETAILLINK_PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/check_nupkg.py ${RETAILLINK_NUPKG}
            --version ${PROJECT_VERSION} --licence ${PROJECT_SOURCE_DIR}/LICENSE
            --x86 ${PROJECT_BINARY_DIR}/release/bin/retaillink_host.dll
            --x64 ${RETAILLINK_SDK_X64_BUILD}/sdk-part/x64/bin/retaillink_host.dll
            --mcs ${RETAILLINK_MCS} --tests ${CMAKE_CURRENT_SOURCE_DIR}/csharp/tests/Tests.cs
            --examples ${PROJECT_SOURCE_DIR}/examples)
  set_tests_properties(nupkg_contents PROPERTIES FIXTURES_REQUIRED nupkg)
endif()
