# Makes the Wine prefix the tests run in, once, without a display and
# without the dialogs that offer to install Mono and Gecko.
cmake_minimum_required(VERSION 3.20)
include(${CMAKE_CURRENT_LIST_DIR}/wine_environment.cmake)
if(EXISTS ${PREFIX}/system.reg)
  message(STATUS "wine prefix ${PREFIX} is there")
  return()
endif()
string(TIMESTAMP start "%s")
execute_process(COMMAND ${WINEBOOT} -i RESULT_VARIABLE rc TIMEOUT 500)
# The registry is written when the server ends.
execute_process(COMMAND ${WINESERVER} -w TIMEOUT 60)
string(TIMESTAMP stop "%s")
math(EXPR seconds "${stop} - ${start}")
if(NOT rc EQUAL 0 OR NOT EXISTS ${PREFIX}/system.reg)
  message(FATAL_ERROR "wineboot failed (${rc}) to make ${PREFIX}")
endif()
message(STATUS "wine prefix ${PREFIX} made in ${seconds} s")
