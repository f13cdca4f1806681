# Running the programs of the Windows cross build under Wine, in a prefix
# of the build's own, and GoogleTest built from its sources by the cross
# compiler (Debian's googletest package ships them).
find_program(WINE_EXECUTABLE wine REQUIRED)
find_program(WINESERVER_EXECUTABLE wineserver REQUIRED)
find_program(WINEBOOT_EXECUTABLE wineboot REQUIRED)
set(RETAILLINK_WINE_ARGS
  -DWINE=${WINE_EXECUTABLE} -DWINESERVER=${WINESERVER_EXECUTABLE}
  -DWINEBOOT=${WINEBOOT_EXECUTABLE} -DPREFIX=${CMAKE_BINARY_DIR}/wineprefix)
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  # The 64-bit programs run in a 64-bit prefix, under 64-bit Wine (Debian's
  # wine64), whose loader the wine command hands them to; wineboot needs to
  # be told where it is to make the prefix.
  find_program(RETAILLINK_WINE64 wine64 PATHS /usr/lib/wine)
  if(NOT RETAILLINK_WINE64)
    message(FATAL_ERROR "the 64-bit build's tests need 64-bit Wine (Debian package wine64)")
  endif()
  list(APPEND RETAILLINK_WINE_ARGS -DWINEARCH=win64 -DWINELOADER=${RETAILLINK_WINE64})
endif()

# The GoogleTest suites are the slow part of the build. The DLL's own checks
# and the Wine host, which runs the case files, do not need them: a second
# Windows build (the 64-bit one, say) may leave them out.
option(RETAILLINK_WINE_SUITES "Build the GoogleTest suites and run them under Wine" ON)

# The prefix is made once, by the first test; every Wine test needs it.
add_test(NAME wine_prefix
  COMMAND ${CMAKE_COMMAND} ${RETAILLINK_WINE_ARGS} -P ${CMAKE_CURRENT_LIST_DIR}/wine_prefix.cmake)
set_tests_properties(wine_prefix PROPERTIES FIXTURES_SETUP wine TIMEOUT 600)

# A test that runs program under Wine in a fresh folder of its own; mode and
# the further arguments are those of run_wine.cmake.
function(retaillink_wine_test name mode program)
  add_test(NAME ${name}
    COMMAND ${CMAKE_COMMAND} ${RETAILLINK_WINE_ARGS} -DMODE=${mode}
            -DPROGRAM=$<TARGET_FILE:${program}> -DWORK=${CMAKE_CURRENT_BINARY_DIR}/${name}
            ${ARGN} -P ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/run_wine.cmake)
  set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED wine TIMEOUT 300)
endfunction()

# A GoogleTest suite, run whole under Wine as one test.
function(retaillink_wine_suite name)
  # Runs on a bare Windows: the compiler's runtime is linked in.
  target_link_options(${name} PRIVATE -static)
  retaillink_wine_test(${name} gtest ${name})
endfunction()

set(RETAILLINK_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH
    "GoogleTest sources, built by the cross compiler")
if(NOT EXISTS ${RETAILLINK_GOOGLETEST_SOURCE}/CMakeLists.txt)
  message(FATAL_ERROR "no GoogleTest sources in ${RETAILLINK_GOOGLETEST_SOURCE} "
                      "(Debian package googletest)")
endif()
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
add_subdirectory(${RETAILLINK_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
