# Makes the Python wheel that carries the native libraries:
#   cmake -DPYTHON=... -DSOURCE=bindings/python -DOUT=DIR -DWHEEL=FILE -DPLATFORM=TAG
#         -DSTRIP=strip -DSTAGE=DIR -DLIBRARIES=a|b -DNAMES=a|b -P make_wheel.cmake
# Each of LIBRARIES is copied to STAGE under its name of NAMES (the name the
# loader and the package look for, libretaillink.so.0), stripped of its
# debug information (its symbols stay), and the wheel is made of the
# package and them by the package's own build backend.
cmake_minimum_required(VERSION 3.20)
string(REPLACE "|" ";" libraries "${LIBRARIES}")
string(REPLACE "|" ";" names "${NAMES}")
file(REMOVE_RECURSE ${STAGE})
file(MAKE_DIRECTORY ${STAGE})
set(natives)
foreach(library name IN ZIP_LISTS libraries names)
  file(COPY_FILE ${library} ${STAGE}/${name})
  if(STRIP)
    execute_process(COMMAND ${STRIP} --strip-debug ${STAGE}/${name} RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "${STRIP} --strip-debug ${STAGE}/${name} failed")
    endif()
  endif()
  list(APPEND natives --native ${STAGE}/${name})
endforeach()
file(REMOVE ${WHEEL})
execute_process(COMMAND ${PYTHON} ${SOURCE}/build_backend/retaillink_build.py wheel ${OUT}
                        ${natives} --platform ${PLATFORM}
                RESULT_VARIABLE rc OUTPUT_VARIABLE made OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT rc EQUAL 0 OR NOT EXISTS ${WHEEL})
  message(FATAL_ERROR "making ${WHEEL} failed (the backend made '${made}')")
endif()
