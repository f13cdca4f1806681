# Runs one program under Wine against a fresh folder WORK.
#   MODE virtual  the host program on the virtual device in WORK, with the
#                 list of exports NAMES, the test data folder DATA and the
#                 case files of the folder CASES
#   MODE hid      the host program on the real HID backend, traced to WORK
#   MODE demo     the example program sends GOODS to the virtual device in
#                 WORK, which must receive it byte for byte
#   MODE gtest    a GoogleTest suite, in WORK
#   MODE work     a program that takes the folder it works in, WORK
cmake_minimum_required(VERSION 3.20)
include(${CMAKE_CURRENT_LIST_DIR}/wine_environment.cmake)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
windows_path(${WORK} work)

if(MODE STREQUAL "virtual")
  set(ENV{RETAILLINK_DEVICE} "virtual:${work}")
  windows_path(${NAMES} names)
  windows_path(${DATA} data)
  set(args virtual ${names} ${data})
  file(GLOB case_files ${CASES}/*.case)
  foreach(case_file IN LISTS case_files)
    windows_path(${case_file} case_path)
    list(APPEND args ${case_path})
  endforeach()
elseif(MODE STREQUAL "hid")
  set(ENV{RETAILLINK_DEVICE} "hid")
  set(args hid "${work}\\trace")
  set(ENV{RETAILLINK_TRACE} "${work}\\trace")
elseif(MODE STREQUAL "demo")
  set(ENV{RETAILLINK_DEVICE} "virtual:${work}")
  file(COPY ${GOODS} DESTINATION ${WORK})
  get_filename_component(goods ${GOODS} NAME)
  set(args "${work}\\${goods}")
elseif(MODE STREQUAL "gtest")
  set(args --gtest_brief=1)
elseif(MODE STREQUAL "work")
  set(args ${work})
else()
  message(FATAL_ERROR "unknown MODE ${MODE}")
endif()

execute_process(COMMAND ${WINE} ${PROGRAM} ${args} WORKING_DIRECTORY ${WORK}
                RESULT_VARIABLE rc TIMEOUT 240)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} ended with ${rc}")
endif()

if(MODE STREQUAL "demo")
  set(received ${WORK}/received/0001-c01.bin)
  if(NOT EXISTS ${received})
    message(FATAL_ERROR "the virtual device received no file")
  endif()
  file(SHA256 ${GOODS} sent_hash)
  file(SHA256 ${received} received_hash)
  if(NOT sent_hash STREQUAL received_hash)
    message(FATAL_ERROR "the virtual device received another file than ${GOODS}")
  endif()
endif()
