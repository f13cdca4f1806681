# Makes one architecture's part of the SDK (see sdk.cmake for the layout):
#   cmake -DPART=... -DDEBUG_PART=... -DARCH=x86|x64 -DSTAMP=...
#         -DDLL=... -DSTRIPPED=... -DDEBUG=... -DIMPORT_LIBRARY=... -DDEF=...
#         -DNAMES=... -DNM=... -DCC=clang -DLLD_LINK=lld-link -DDLLTOOL=llvm-dlltool
#         -DHOST_STRIPPED=... -DHOST_DEBUG=... -DHOST_IMPORT_LIBRARY=... -DHOST_DEF=...
#         -P make_sdk_part.cmake
# DLL is the DLL as built, STRIPPED and DEBUG the DLL as it ships and its
# debug information. NAMES lists the DLL's exported names. The HOST_ ones
# are the host API's DLL as it ships, its debug information, its import
# library and its module-definition file.
include(${CMAKE_CURRENT_LIST_DIR}/export_names.cmake)
cmake_minimum_required(VERSION 3.20)
if(ARCH STREQUAL "x86")
  set(tools CC LLD_LINK DLLTOOL)
else()
  set(tools DLLTOOL)
endif()
foreach(tool IN LISTS tools)
  if(NOT ${tool} OR NOT EXISTS ${${tool}})
    message(FATAL_ERROR "the SDK's MSVC import library needs clang, lld-link and llvm-dlltool "
                        "(Debian packages clang, lld and llvm); ${tool} is '${${tool}}'")
  endif()
endforeach()

file(REMOVE_RECURSE ${PART} ${DEBUG_PART})
file(REMOVE ${STAMP})
file(MAKE_DIRECTORY ${PART}/bin ${PART}/lib ${DEBUG_PART}/bin)
file(COPY ${STRIPPED} DESTINATION ${PART}/bin)
file(COPY ${DEBUG} DESTINATION ${DEBUG_PART}/bin)
file(COPY ${DEF} DESTINATION ${PART}/lib)
file(COPY ${IMPORT_LIBRARY} DESTINATION ${PART}/lib)
get_filename_component(dll_name ${DLL} NAME)

# The host API's DLL: its functions have the C convention, so a caller's
# symbol is the export's name (with the leading underscore of the 32-bit C
# convention), which is what LIB makes from the module-definition file
# alone (lib /def:retaillink_host.def); LLVM's dlltool writes the same.
file(COPY ${HOST_STRIPPED} DESTINATION ${PART}/bin)
file(COPY ${HOST_DEBUG} DESTINATION ${DEBUG_PART}/bin)
file(COPY ${HOST_DEF} ${HOST_IMPORT_LIBRARY} DESTINATION ${PART}/lib)
if(ARCH STREQUAL "x64")
  set(machine i386:x86-64)
else()
  set(machine i386)
endif()
execute_process(COMMAND ${DLLTOOL} -m ${machine} -d ${HOST_DEF} -l ${PART}/lib/retaillink_host.lib
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "making retaillink_host.lib failed")
endif()

if(ARCH STREQUAL "x64")
  # x64 has one calling convention and no decoration: the module-definition
  # file names each function as callers link it, and the import library is
  # made from it alone (`lib /def:retaillink.def /machine:x64`; LLVM's
  # dlltool writes the same short import records).
  execute_process(COMMAND ${DLLTOOL} -m i386:x86-64 -d ${DEF} -l ${PART}/lib/retaillink.lib
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "making retaillink.lib failed")
  endif()
  file(TOUCH ${STAMP})
  return()
endif()

# ---- The 32-bit MSVC import library -----------------------------------------
#
# A module-definition file names functions, not their arguments; LIB cannot
# know from it that AttemptConnection is the stdcall function
# _AttemptConnection@0 that a caller links against. The stand-ins give each
# export its stdcall name: with them LIB (or LINK) binds each plain name in
# the .def to _Name@N and writes an import of the plain name for it, and
# each decorated name to itself. Their sizes are read from the DLL as built,
# which still has its symbols.
file(MAKE_DIRECTORY ${PART}/msvc)
execute_process(COMMAND ${NM} --defined-only ${DLL} OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${DLL}")
endif()
string(REGEX MATCHALL "[0-9a-fA-F]+ T _[A-Za-z_][A-Za-z0-9_]*@[0-9]+" symbols "${out}")
list(TRANSFORM symbols REPLACE "^[0-9a-fA-F]+ T _" "")

file(STRINGS ${NAMES} names)
string(CONCAT def "; ${dll_name} for MSVC's LIB, which makes the import library retaillink.lib\n"
        "; from this file and retaillink_stubs.obj (see README.md).\n"
        "LIBRARY ${dll_name}\nEXPORTS\n")
string(CONCAT stubs "/*\n"
  " * Stand-ins for the functions of ${dll_name}, from which MSVC's LIB makes\n"
  " * its import library together with retaillink_msvc.def:\n"
  " *\n"
  " *   cl /c retaillink_stubs.c\n"
  " *   lib /def:retaillink_msvc.def /machine:x86 /out:retaillink.lib retaillink_stubs.obj\n"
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
file(WRITE ${PART}/msvc/retaillink_msvc.def "${def}")
file(WRITE ${PART}/msvc/retaillink_stubs.c "${stubs}")

# What `lib /def:retaillink_msvc.def /machine:x86 retaillink_stubs.obj` does,
# by LLVM's tools: compiled for the MSVC target, the stand-ins linked into a
# DLL of their own against retaillink_msvc.def, whose import library is the
# one for the real DLL (the stand-in DLL exports the same names).
set(work ${PART}/../msvc-work)
file(REMOVE_RECURSE ${work})
file(MAKE_DIRECTORY ${work})
execute_process(COMMAND ${CC} --target=i686-pc-windows-msvc -O1 -c ${PART}/msvc/retaillink_stubs.c
                        -o ${work}/retaillink_stubs.obj
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "compiling the stand-ins failed")
endif()
execute_process(COMMAND ${LLD_LINK} /nologo /dll /noentry /nodefaultlib /machine:x86
                        /def:${PART}/msvc/retaillink_msvc.def ${work}/retaillink_stubs.obj
                        /out:${work}/${dll_name} /implib:${PART}/lib/retaillink.lib
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "making retaillink.lib failed")
endif()
file(REMOVE_RECURSE ${work})
file(TOUCH ${STAMP})
