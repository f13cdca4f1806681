# Runs a host example on the virtual device in a fresh folder WORK and
# checks what it printed and what the device received.
#   cmake -DRUN="program;args..." -DGOODS=goods.txt -DWORK=dir -DEXPECTED=out
#         [-DFEED=ON] [-DWINE=... -DPREFIX=...] -P run_host_example.cmake
# RUN is the command, to which the path of the copied goods list is added.
# FEED=ON puts the sample transaction record into the device's input first
# (the Python example puts it there itself). With WINE, the command runs
# under Wine and gets Windows paths.
# The example imports the goods list (with ImportText2, or the host API's
# rl_import), which writes the goods, index and lot files next to it and
# downloads them with the codes 1, 4 and 5: the device must receive each
# byte for byte. Listener2 then
# reads the record and acknowledges it with record bytes 2, 3, 11 and 12.
cmake_minimum_required(VERSION 3.20)
if(WINE)
  include(${CMAKE_CURRENT_LIST_DIR}/../wine/wine_environment.cmake)
endif()
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
file(COPY ${GOODS} DESTINATION ${WORK})
get_filename_component(goods_name ${GOODS} NAME)
set(goods ${WORK}/${goods_name})

if(FEED)
  # Report id 1, 53 record bytes: kind 0x31 at byte 3, the body from byte 4
  # (number 1, text lengths 4 10 2 5 7, record number 7, the date, values
  # 3.49 and 4.36), then the texts.
  file(WRITE ${WORK}/input
    "0135003101040a020507000007261205103000"
    "0000015d000001b4"
    "31303031" "4170706c652047616c61" "6b67" "4c32333031" "7363616c652031\n")
endif()

if(WINE)
  windows_path(${WORK} device)
  windows_path(${goods} goods_arg)
  set(command ${WINE} ${RUN} ${goods_arg})
else()
  set(device ${WORK})
  set(goods_arg ${goods})
  set(command ${RUN} ${goods_arg})
endif()
set(ENV{RETAILLINK_DEVICE} "virtual:${device}")
unset(ENV{RETAILLINK_TRACE})
execute_process(COMMAND ${command} WORKING_DIRECTORY ${WORK}
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc TIMEOUT 240)
string(REPLACE "\r\n" "\n" out "${out}")
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${RUN} ended with ${rc}\n${out}${err}")
endif()
file(READ ${EXPECTED} expected)
if(NOT out STREQUAL expected)
  message(FATAL_ERROR "the example printed\n${out}\ninstead of\n${expected}")
endif()

set(errors)
foreach(pair G=0001-c01 I=0002-c04 L=0003-c05)
  string(REPLACE "=" ";" pair ${pair})
  list(GET pair 0 letter)
  list(GET pair 1 received)
  set(written ${goods}${letter})
  set(received ${WORK}/received/${received}.bin)
  if(NOT EXISTS ${written} OR NOT EXISTS ${received})
    list(APPEND errors "missing ${written} or ${received}")
    continue()
  endif()
  file(SHA256 ${written} written_hash)
  file(SHA256 ${received} received_hash)
  file(SIZE ${written} size)
  if(size EQUAL 0 OR NOT written_hash STREQUAL received_hash)
    list(APPEND errors "the device received another file than ${written} (${size} bytes)")
  endif()
endforeach()
file(GLOB received_files ${WORK}/received/*)
list(LENGTH received_files n)
if(NOT n EQUAL 3)
  list(APPEND errors "the device received ${n} files, not 3")
endif()

file(STRINGS ${WORK}/trace trace)
string(REPEAT "00" 55 padding)
list(FIND trace "out 020400310007${padding}" ack)
if(ack LESS 0)
  list(APPEND errors "the record was not acknowledged with 00 31 00 07")
endif()
file(READ ${WORK}/input left)
if(NOT left STREQUAL "")
  list(APPEND errors "the device's input still holds ${left}")
endif()
if(errors)
  list(JOIN errors "\n  " text)
  message(FATAL_ERROR "${text}")
endif()
message(STATUS "the example imported, listened and decoded as expected")
