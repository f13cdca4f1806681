# Makes the SDK folder DIR, its zip ZIP and the zip of the DLLs' debug
# information DEBUG_ZIP (see sdk.cmake for the layout):
#   cmake -DDIR=... -DZIP=... -DDEBUG_ZIP=... -DSOURCE=... -DFILES=a|b|...
#         -DHEADERS=a|b|... -DREADME=... -DPARTS=x86=DIR|x64=DIR -P make_sdk.cmake
# FILES are paths below SOURCE, copied to the same paths below DIR; HEADERS
# are headers the build made, copied to DIR/include. Each
# of PARTS is an architecture and the sdk-part folder of the build that made
# its part: ARCH/ there goes to ARCH/ in the bundle, debug/ARCH/ to ARCH/ in
# the debug zip.
cmake_minimum_required(VERSION 3.20)
get_filename_component(parent ${DIR} DIRECTORY)
get_filename_component(folder ${DIR} NAME)
set(debug_root ${parent}/debug)
file(REMOVE_RECURSE ${DIR} ${debug_root})
file(REMOVE ${ZIP} ${DEBUG_ZIP})
file(MAKE_DIRECTORY ${DIR} ${debug_root}/${folder})

string(REPLACE "|" ";" files "${FILES}")
foreach(file IN LISTS files)
  get_filename_component(where ${DIR}/${file} DIRECTORY)
  file(COPY ${SOURCE}/${file} DESTINATION ${where})
endforeach()
string(REPLACE "|" ";" headers "${HEADERS}")
file(COPY ${headers} DESTINATION ${DIR}/include)
file(COPY ${README} DESTINATION ${DIR})

string(REPLACE "|" ";" parts "${PARTS}")
foreach(part IN LISTS parts)
  string(REGEX REPLACE "=.*$" "" arch "${part}")
  string(REGEX REPLACE "^[^=]*=" "" from "${part}")
  foreach(needed ${from}/${arch}/bin ${from}/debug/${arch}/bin)
    if(NOT IS_DIRECTORY ${needed})
      message(FATAL_ERROR "the ${arch} part is missing: no ${needed}")
    endif()
  endforeach()
  file(COPY ${from}/${arch} DESTINATION ${DIR})
  file(COPY ${from}/debug/${arch} DESTINATION ${debug_root}/${folder})
endforeach()

function(zip from out)
  execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${out} --format=zip ${folder}
                  WORKING_DIRECTORY ${from} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "making ${out} failed")
  endif()
endfunction()
zip(${parent} ${ZIP})
zip(${debug_root} ${DEBUG_ZIP})
message(STATUS "SDK in ${DIR}, ${ZIP} and ${DEBUG_ZIP}")
