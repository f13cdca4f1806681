# Makes the SDK's x64 part in the 64-bit Windows build BUILD, configuring
# that build first (Release unless BUILD_TYPE says otherwise, without tests
# or the tool) when there is none:
#   cmake -DBUILD=... -DSOURCE=... -DGENERATOR=... [-DBUILD_TYPE=...] -P build_x64_part.cmake
cmake_minimum_required(VERSION 3.20)
if(NOT EXISTS ${BUILD}/CMakeCache.txt)
  if(NOT BUILD_TYPE)
    set(BUILD_TYPE Release)
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${BUILD} -G ${GENERATOR}
                          -DCMAKE_TOOLCHAIN_FILE=${SOURCE}/cmake/mingw-x86_64.cmake
                          -DCMAKE_BUILD_TYPE=${BUILD_TYPE} -DRETAILLINK_BUILD_TESTS=OFF
                          -DRETAILLINK_BUILD_TOOLS=OFF
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "configuring the 64-bit build in ${BUILD} failed")
  endif()
endif()
# A build of other sources, or a 32-bit one, would put another DLL in the
# bundle.
file(STRINGS ${BUILD}/CMakeCache.txt home REGEX "^CMAKE_HOME_DIRECTORY:INTERNAL=")
string(REGEX REPLACE "^[^=]*=" "" home "${home}")
file(REAL_PATH "${home}" home)
file(REAL_PATH "${SOURCE}" source)
if(NOT home STREQUAL source)
  message(FATAL_ERROR "${BUILD} is a build of ${home}, not of ${source}")
endif()
file(STRINGS ${BUILD}/CMakeCache.txt toolchain REGEX "^CMAKE_TOOLCHAIN_FILE:")
if(NOT toolchain MATCHES "mingw-x86_64\\.cmake$")
  message(FATAL_ERROR "${BUILD} is not a build with cmake/mingw-x86_64.cmake")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD} --target sdk_part RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "making the x64 part in ${BUILD} failed")
endif()
