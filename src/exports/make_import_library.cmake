# Builds the DLL's import library from what the DLL really holds, so that a
# C or C++ host that declares the functions as the public header does
# (stdcall, dllimport) links against the exported names:
#   cmake -DDLL=... -DNAMES=... -DNM=... -DDLLTOOL=... -DDEF=... -DOUTPUT=...
#         -P make_import_library.cmake
# DEF is the module-definition file written for dlltool on the way.
# NAMES lists the exported names. Each plain name NAME must be the stdcall
# function NAME@N of the DLL, and each decorated name _NAME@N its own
# stdcall symbol; anything else (a function with the platform's C
# convention, say) fails the build here.
cmake_minimum_required(VERSION 3.20)
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/export_names.cmake)
execute_process(COMMAND ${NM} --defined-only ${DLL} OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${DLL}")
endif()
string(REPLACE "\n" ";" lines "${out}")
set(stdcall)
foreach(line IN LISTS lines)
  if(line MATCHES "^[0-9a-fA-F]+ T _([A-Za-z_][A-Za-z0-9_]*@[0-9]+)$")
    list(APPEND stdcall ${CMAKE_MATCH_1})
  endif()
endforeach()

file(STRINGS ${NAMES} names)
get_filename_component(dll_name ${DLL} NAME)
set(def "LIBRARY ${dll_name}\nEXPORTS\n")
set(errors)
foreach(name IN LISTS names)
  retaillink_stdcall_symbol(${name} "${stdcall}" symbol error)
  if(error)
    list(APPEND errors "${error}")
  endif()
  string(APPEND def "  ${symbol} == ${name}\n")
endforeach()
if(errors)
  list(JOIN errors "\n  " text)
  message(FATAL_ERROR "exports that are not stdcall functions:\n  ${text}")
endif()

file(WRITE ${DEF} "${def}")
execute_process(COMMAND ${DLLTOOL} -d ${DEF} -D ${dll_name} -l ${OUTPUT}
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${DLLTOOL} failed")
endif()
