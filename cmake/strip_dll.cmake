# Strips a DLL for shipping, its debug information kept in a file of its own:
#   cmake -DDLL=... -DSTRIPPED=... -DDEBUG=... -DOBJCOPY=... -DSTRIP=... -P strip_dll.cmake
# STRIPPED is the DLL without symbols or debug sections and with a debug
# link naming DEBUG (its file name, and the CRC of its content); DEBUG holds
# what was taken out.
cmake_minimum_required(VERSION 3.20)
foreach(tool OBJCOPY STRIP)
  find_program(${tool}_PATH NAMES ${${tool}})
  if(NOT ${tool}_PATH)
    message(FATAL_ERROR "stripping the DLL needs ${tool}, which is '${${tool}}'")
  endif()
endforeach()

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    list(JOIN ARGN " " command)
    message(FATAL_ERROR "${command} failed: ${err}")
  endif()
endfunction()

get_filename_component(stripped_dir ${STRIPPED} DIRECTORY)
get_filename_component(debug_dir ${DEBUG} DIRECTORY)
get_filename_component(debug_name ${DEBUG} NAME)
file(MAKE_DIRECTORY ${stripped_dir} ${debug_dir})
file(REMOVE ${STRIPPED} ${DEBUG})
# Written under partial names and renamed once whole, so that a failed step
# leaves no stripped DLL whose debug link names a file that does not match.
set(partial_debug ${debug_dir}/${debug_name}~)
set(partial_dll ${STRIPPED}~)
run(${OBJCOPY_PATH} --only-keep-debug ${DLL} ${partial_debug})
run(${STRIP_PATH} --strip-all -o ${partial_dll} ${DLL})
file(RENAME ${partial_debug} ${DEBUG})
# The link names the debug file by its name alone: a debugger looks for it
# beside the DLL (or in .debug/ there).
execute_process(COMMAND ${OBJCOPY_PATH} --add-gnu-debuglink=${debug_name} ${partial_dll}
                WORKING_DIRECTORY ${debug_dir} RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  file(REMOVE ${partial_dll})
  message(FATAL_ERROR "adding the debug link to ${STRIPPED} failed: ${err}")
endif()
file(RENAME ${partial_dll} ${STRIPPED})
