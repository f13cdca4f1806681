# Checks of the SDK bundle (sdk_tests.cmake says which test passes what):
#   MODE contents      DIR holds exactly the SDK's files, ZIP the same ones;
#                      the DLL, import library, .def, header and examples are
#                      the built and source ones
#   MODE msvc-library  every import of LIB binds the stdcall name a caller
#                      links to the DLL's export (NAMES)
#   MODE build         builds the host programs from the bundle DIR into OUT
#                      (EXPORT_LIST_DIR holds the list of the exports that
#                      one of them links, made from the table of exports)
#   MODE msvc-run      runs the MSVC-built program under Wine on the virtual
#                      device in WORK
#   MODE version       runs the version resource check under Wine
cmake_minimum_required(VERSION 3.20)

function(fail)
  list(JOIN ARGN "\n  " text)
  message(FATAL_ERROR "${text}")
endfunction()

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err
                  TIMEOUT 240)
  if(NOT rc EQUAL 0)
    list(GET ARGN 0 program)
    fail("${program} ended with ${rc}" "${out}${err}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

function(same_file a b errors_var)
  file(SHA256 ${a} ha)
  file(SHA256 ${b} hb)
  if(NOT ha STREQUAL hb)
    set(${errors_var} ${${errors_var}} "${a} is not ${b}" PARENT_SCOPE)
  endif()
endfunction()

if(MODE STREQUAL "contents")
  set(expected
    README.md bin/retaillink.dll include/retaillink.h
    lib/libretaillink.dll.a lib/retaillink.def lib/retaillink.lib
    msvc/retaillink.def msvc/retaillink_stubs.c
    examples/c/download_demo.c examples/c/host_example.c
    examples/csharp/RetailLink.cs examples/python/retaillink_example.py examples/goods.txt)
  list(SORT expected)
  set(errors)
  get_filename_component(folder ${DIR} NAME)
  if(NOT folder STREQUAL "retaillink-${VERSION}")
    list(APPEND errors "the bundle's folder is ${folder}")
  endif()

  file(GLOB_RECURSE found LIST_DIRECTORIES false RELATIVE ${DIR} ${DIR}/*)
  list(SORT found)
  if(NOT found STREQUAL expected)
    list(APPEND errors "the folder holds ${found}")
  endif()

  # The zip unpacks to the same folder, byte for byte.
  file(REMOVE_RECURSE ${WORK})
  file(MAKE_DIRECTORY ${WORK})
  execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${ZIP} WORKING_DIRECTORY ${WORK}
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    fail("${ZIP} cannot be unpacked")
  endif()
  file(GLOB_RECURSE unpacked LIST_DIRECTORIES false RELATIVE ${WORK} ${WORK}/*)
  list(SORT unpacked)
  set(expected_unpacked ${expected})
  list(TRANSFORM expected_unpacked PREPEND ${folder}/)
  if(NOT unpacked STREQUAL expected_unpacked)
    list(APPEND errors "the zip holds ${unpacked}")
  else()
    foreach(file IN LISTS expected)
      same_file(${WORK}/${folder}/${file} ${DIR}/${file} errors)
    endforeach()
  endif()

  same_file(${DIR}/bin/retaillink.dll ${DLL} errors)
  same_file(${DIR}/lib/libretaillink.dll.a ${IMPORT_LIBRARY} errors)
  same_file(${DIR}/lib/retaillink.def ${DEF} errors)
  foreach(file IN LISTS expected)
    if(file MATCHES "^(include|examples)/")
      same_file(${DIR}/${file} ${SOURCE}/${file} errors)
    endif()
  endforeach()
  file(READ ${DIR}/README.md readme)
  if(NOT readme MATCHES "^# retaillink ${VERSION} " OR readme MATCHES "@[A-Z_]+@")
    list(APPEND errors "README.md does not carry the version ${VERSION}")
  endif()
  if(errors)
    fail(${errors})
  endif()
  list(LENGTH expected n)
  message(STATUS "${n} files, in the folder and the zip")

elseif(MODE STREQUAL "msvc-library")
  run(${READOBJ} ${LIB})
  # One block per import: its name type, then its two symbols.
  string(REGEX MATCHALL "Name type: [a-z]+\nSymbol: __imp_[^\n]+" imports "${run_output}")
  set(bound)
  foreach(entry IN LISTS imports)
    string(REGEX REPLACE "^Name type: ([a-z]+)\nSymbol: __imp_(.+)$" "\\2 \\1" entry "${entry}")
    list(APPEND bound "${entry}")
  endforeach()
  file(STRINGS ${NAMES} names)
  set(errors)
  foreach(name IN LISTS names)
    if(name MATCHES "^_[A-Za-z_][A-Za-z0-9_]*@[0-9]+$")
      # Exported decorated: imported under that very name.
      set(pattern "^${name} name$")
    else()
      # Exported plain: the caller's _Name@N, imported as Name.
      set(pattern "^_${name}@[0-9]+ undecorate$")
    endif()
    set(matches ${bound})
    list(FILTER matches INCLUDE REGEX "${pattern}")
    list(LENGTH matches n)
    if(NOT n EQUAL 1)
      list(APPEND errors "${name}: ${n} imports (${matches})")
    endif()
  endforeach()
  list(LENGTH names expected)
  list(LENGTH bound n)
  if(NOT n EQUAL expected)
    list(APPEND errors "${n} imports for ${expected} exports")
  endif()
  if(errors)
    fail(${errors})
  endif()
  message(STATUS "${n} imports, each bound to its export")

elseif(MODE STREQUAL "build")
  file(REMOVE_RECURSE ${OUT})
  file(MAKE_DIRECTORY ${OUT})
  file(COPY ${DIR}/bin/retaillink.dll DESTINATION ${OUT})
  # MinGW: the header and libretaillink.dll.a.
  run(${MINGW_CC} -std=c99 -Wall -Wextra -Werror -pedantic -I${DIR}/include
      ${DIR}/examples/c/host_example.c ${DIR}/lib/libretaillink.dll.a -static
      -o ${OUT}/host_example.exe)
  # The MSVC target: the header and retaillink.lib, no C runtime.
  run(${CC} --target=i686-pc-windows-msvc -O1 -Wall -Wextra -Werror -I${DIR}/include
      -I${EXPORT_LIST_DIR} -c ${CONSUMER} -o ${OUT}/msvc_consumer.obj)
  run(${LLD_LINK} /nologo /entry:Start /subsystem:console /nodefaultlib /machine:x86
      ${OUT}/msvc_consumer.obj ${DIR}/lib/retaillink.lib /out:${OUT}/msvc_consumer.exe)
  message(STATUS "host programs built from the bundle in ${OUT}")

elseif(MODE STREQUAL "msvc-run" OR MODE STREQUAL "version")
  include(${CMAKE_CURRENT_LIST_DIR}/wine_environment.cmake)
  file(REMOVE_RECURSE ${WORK})
  file(MAKE_DIRECTORY ${WORK})
  windows_path(${WORK} work)
  if(MODE STREQUAL "msvc-run")
    set(ENV{RETAILLINK_DEVICE} "virtual:${work}")
    execute_process(COMMAND ${WINE} ${PROGRAM} WORKING_DIRECTORY ${WORK}
                    RESULT_VARIABLE rc TIMEOUT 240)
    if(NOT rc EQUAL 0)
      fail("${PROGRAM} ended with ${rc} (the number of the check that failed)")
    endif()
    # The calls reached the device: the connection, the upload command three
    # times, DownloadDATA(1000, 6), the close.
    file(STRINGS ${WORK}/trace trace)
    string(REPEAT "00" 55 zeros)
    set(upload "out 040300000000${zeros}")
    set(expected "count 1" "open 0" ${upload} "sleep 200" ${upload} "sleep 200" ${upload}
      "sleep 200" "out 0406000003e8${zeros}" "sleep 200" "close 0")
    if(NOT trace STREQUAL expected)
      list(JOIN trace "\n" text)
      fail("the trace is" "${text}")
    endif()
    message(STATUS "the MSVC-built host ran against the bundle's DLL")
  else()
    windows_path(${DLL} dll)
    execute_process(COMMAND ${WINE} ${PROGRAM} ${dll} ${VERSION} WORKING_DIRECTORY ${WORK}
                    RESULT_VARIABLE rc OUTPUT_VARIABLE out TIMEOUT 240)
    if(NOT rc EQUAL 0)
      fail("the version resource of ${DLL} differs:" "${out}")
    endif()
    message(STATUS "${out}")
  endif()

else()
  fail("unknown MODE ${MODE}")
endif()
