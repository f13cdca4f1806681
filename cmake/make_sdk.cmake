# Makes the SDK folder DIR and its zip ZIP (see sdk.cmake for the layout):
#   cmake -DDIR=... -DZIP=... -DSOURCE=... -DFILES=a|b|... -DHEADERS=a|b|... -DREADME=...
#         -DDLL=... -DIMPORT_LIBRARY=... -DDEF=... -DNAMES=... -DNM=...
#         -DCC=clang -DLLD_LINK=lld-link -DHOST_DLL=... -DHOST_IMPORT_LIBRARY=...
#         -DHOST_DEF=... -DDLLTOOL=llvm-dlltool -P make_sdk.cmake
# FILES are paths below SOURCE, copied to the same paths below DIR; HEADERS
# are headers the build made, copied to DIR/include. NAMES
# lists the DLL's exported names.
include(${CMAKE_CURRENT_LIST_DIR}/export_names.cmake)
cmake_minimum_required(VERSION 3.20)
foreach(tool CC LLD_LINK DLLTOOL)
  if(NOT ${tool} OR NOT EXISTS ${${tool}})
    message(FATAL_ERROR "the SDK's MSVC import libraries need clang, lld-link and llvm-dlltool "
                        "(Debian packages clang, lld and llvm); ${tool} is '${${tool}}'")
  endif()
endforeach()

file(REMOVE_RECURSE ${DIR} ${ZIP})
file(MAKE_DIRECTORY ${DIR}/bin ${DIR}/include ${DIR}/lib ${DIR}/msvc)

string(REPLACE "|" ";" files "${FILES}")
foreach(file IN LISTS files)
  get_filename_component(folder ${DIR}/${file} DIRECTORY)
  file(COPY ${SOURCE}/${file} DESTINATION ${folder})
endforeach()
string(REPLACE "|" ";" headers "${HEADERS}")
file(COPY ${headers} DESTINATION ${DIR}/include)
file(COPY ${README} DESTINATION ${DIR})
file(COPY ${DLL} DESTINATION ${DIR}/bin)
file(COPY ${DEF} DESTINATION ${DIR}/lib)
file(COPY ${IMPORT_LIBRARY} DESTINATION ${DIR}/lib)
file(COPY ${HOST_DLL} DESTINATION ${DIR}/bin)
file(COPY ${HOST_DEF} DESTINATION ${DIR}/lib)
file(COPY ${HOST_IMPORT_LIBRARY} DESTINATION ${DIR}/lib)

# The host API's MSVC import library: its functions have the C convention,
# so a caller's symbol is the export's name with the leading underscore,
# which is what LIB makes from the module-definition file alone
# (lib /def:retaillink_host.def /machine:x86).
execute_process(COMMAND ${DLLTOOL} -m i386 -d ${DIR}/lib/retaillink_host.def
                        -l ${DIR}/lib/retaillink_host.lib
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "making retaillink_host.lib failed")
endif()

# ---- The MSVC import library ------------------------------------------------
#
# A module-definition file names functions, not their arguments; LIB cannot
# know from it that AttemptConnection is the stdcall function
# _AttemptConnection@0 that a caller links against. The stand-ins give each
# export its stdcall name: with them LIB (or LINK) binds each plain name in
# the .def to _Name@N and writes an import of the plain name for it, and
# each decorated name to itself. Their sizes are read from the DLL.
execute_process(COMMAND ${NM} --defined-only ${DLL} OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${DLL}")
endif()
string(REGEX MATCHALL "[0-9a-fA-F]+ T _[A-Za-z_][A-Za-z0-9_]*@[0-9]+" symbols "${out}")
list(TRANSFORM symbols REPLACE "^[0-9a-fA-F]+ T _" "")

file(STRINGS ${NAMES} names)
get_filename_component(dll_name ${DLL} NAME)
string(CONCAT def "; ${dll_name} for MSVC's LIB, which makes the import library retaillink.lib\n"
        "; from this file and retaillink_stubs.obj (see README.md).\n"
        "LIBRARY ${dll_name}\nEXPORTS\n")
string(CONCAT stubs "/*\n"
  " * Stand-ins for the functions of ${dll_name}, from which MSVC's LIB makes\n"
  " * its import library together with retaillink.def:\n"
  " *\n"
  " *   cl /c retaillink_stubs.c\n"
  " *   lib /def:retaillink.def /machine:x86 /out:retaillink.lib retaillink_stubs.obj\n"
  " *\n"
  " * Each has the size of the real function's arguments, so that LIB learns\n"
  " * the stdcall name _Name@N a caller links against. They are never called:\n"
  " * the import library names the DLL's functions, not these.\n"
  " */\n")
set(errors)
foreach(name IN LISTS names)
  retaillink_stdcall_symbol(${name} "${symbols}" symbol error)
  if(error)
    list(APPEND errors "${error}")
    continue()
  endif()
  string(REGEX REPLACE "@.*$" "" base ${symbol})
  string(REGEX REPLACE "^.*@" "" size ${symbol})
  math(EXPR count "${size} / 4")
  set(arguments "void")
  if(count GREATER 0)
    set(arguments)
    foreach(i RANGE 1 ${count})
      list(APPEND arguments "int a${i}")
    endforeach()
    list(JOIN arguments ", " arguments)
  endif()
  string(APPEND def "  ${name}\n")
  string(APPEND stubs "int __stdcall ${base}(${arguments}) { return 0; }\n")
endforeach()
if(errors)
  list(JOIN errors "\n  " text)
  message(FATAL_ERROR "exports that are not stdcall functions:\n  ${text}")
endif()
file(WRITE ${DIR}/msvc/retaillink.def "${def}")
file(WRITE ${DIR}/msvc/retaillink_stubs.c "${stubs}")

# What `lib /def:retaillink.def /machine:x86 retaillink_stubs.obj` does, by
# LLVM's tools: compiled for the MSVC target, the stand-ins linked into a
# DLL of their own against retaillink.def, whose import library is the one
# for the real DLL (the stand-in DLL exports the same names).
set(work ${DIR}/../msvc-work)
file(REMOVE_RECURSE ${work})
file(MAKE_DIRECTORY ${work})
execute_process(COMMAND ${CC} --target=i686-pc-windows-msvc -O1 -c ${DIR}/msvc/retaillink_stubs.c
                        -o ${work}/retaillink_stubs.obj
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "compiling the stand-ins failed")
endif()
execute_process(COMMAND ${LLD_LINK} /nologo /dll /noentry /nodefaultlib /machine:x86
                        /def:${DIR}/msvc/retaillink.def ${work}/retaillink_stubs.obj
                        /out:${work}/${dll_name} /implib:${DIR}/lib/retaillink.lib
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "making retaillink.lib failed")
endif()
file(REMOVE_RECURSE ${work})

# ---- The zip --------------------------------------------------------------
get_filename_component(parent ${DIR} DIRECTORY)
get_filename_component(folder ${DIR} NAME)
execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${ZIP} --format=zip ${folder}
                WORKING_DIRECTORY ${parent} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "making ${ZIP} failed")
endif()
message(STATUS "SDK in ${DIR} and ${ZIP}")
