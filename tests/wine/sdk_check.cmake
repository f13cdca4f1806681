# Checks of the SDK (sdk_tests.cmake says which test passes what):
#   MODE part-contents PART holds exactly the files of the ARCH part, and
#                      DEBUG_PART the debug files; the DLLs, their debug
#                      files, the import libraries and the .def files are the
#                      built ones (the host API's: HOST_...)
#   MODE contents      DIR holds exactly the bundle's files, ZIP the same
#                      ones and DEBUG_ZIP the debug files; the parts are
#                      those of PARTS (ARCH=sdk-part folder|...), the header,
#                      licence and examples the source ones, the headers the
#                      build made those in GENERATED
#   MODE msvc-library  every import of LIB binds the name a caller of the
#                      ARCH DLL links to the DLL's export (NAMES); with
#                      CONVENTION cdecl, the C convention's name
#   MODE build         builds the host programs from the part PART and the
#                      headers in INCLUDE and GENERATED into OUT, those of the
#                      host API too (EXPORT_LIST_DIR holds the
#                      list of the exports that one of them links, made from
#                      the table of exports)
#   MODE msvc-run      runs the MSVC-built program under Wine on the virtual
#                      device in WORK
#   MODE host-run      runs a host API program (PROGRAM) under Wine on the
#                      virtual device in WORK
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

# The files below ROOT, relative to it, sorted.
function(files_below root out)
  file(GLOB_RECURSE found LIST_DIRECTORIES false RELATIVE ${root} ${root}/*)
  list(SORT found)
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

# What a part holds, by architecture: the 32-bit one also the stand-ins
# from which MSVC's LIB makes the import library of a stdcall DLL.
function(part_files arch out)
  set(files bin/retaillink.dll lib/libretaillink.dll.a lib/retaillink.def lib/retaillink.lib
      bin/retaillink_host.dll lib/libretaillink_host.dll.a lib/retaillink_host.def
      lib/retaillink_host.lib)
  if(arch STREQUAL "x86")
    list(APPEND files msvc/retaillink_msvc.def msvc/retaillink_stubs.c)
  endif()
  list(SORT files)
  set(${out} "${files}" PARENT_SCOPE)
endfunction()

# Unpacks ZIP into a fresh FOLDER and compares its files with EXPECTED
# below TOP (the bundle's folder name), and, unless SAME is "-", byte for
# byte with the files of SAME.
function(check_zip zip folder top expected same errors_var)
  set(errors ${${errors_var}})
  file(REMOVE_RECURSE ${folder})
  file(MAKE_DIRECTORY ${folder})
  execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${zip} WORKING_DIRECTORY ${folder}
                  RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    fail("${zip} cannot be unpacked")
  endif()
  files_below(${folder} unpacked)
  set(wanted ${expected})
  list(TRANSFORM wanted PREPEND ${top}/)
  if(NOT unpacked STREQUAL wanted)
    list(APPEND errors "${zip} holds ${unpacked}")
  elseif(NOT same STREQUAL "-")
    foreach(file IN LISTS expected)
      same_file(${folder}/${top}/${file} ${same}/${file} errors)
    endforeach()
  endif()
  set(${errors_var} ${errors} PARENT_SCOPE)
endfunction()

if(MODE STREQUAL "part-contents")
  set(errors)
  part_files(${ARCH} expected)
  files_below(${PART} found)
  if(NOT found STREQUAL expected)
    list(APPEND errors "the ${ARCH} part holds ${found}")
  endif()
  files_below(${DEBUG_PART} found)
  if(NOT found STREQUAL "bin/retaillink.dll.debug;bin/retaillink_host.dll.debug")
    list(APPEND errors "the ${ARCH} part's debug folder holds ${found}")
  endif()
  same_file(${PART}/bin/retaillink.dll ${STRIPPED} errors)
  same_file(${DEBUG_PART}/bin/retaillink.dll.debug ${DEBUG} errors)
  same_file(${PART}/lib/libretaillink.dll.a ${IMPORT_LIBRARY} errors)
  same_file(${PART}/lib/retaillink.def ${DEF} errors)
  same_file(${PART}/bin/retaillink_host.dll ${HOST_STRIPPED} errors)
  same_file(${DEBUG_PART}/bin/retaillink_host.dll.debug ${HOST_DEBUG} errors)
  same_file(${PART}/lib/libretaillink_host.dll.a ${HOST_IMPORT_LIBRARY} errors)
  same_file(${PART}/lib/retaillink_host.def ${HOST_DEF} errors)
  if(errors)
    fail(${errors})
  endif()
  list(LENGTH expected n)
  message(STATUS "${n} files in the ${ARCH} part, and its debug file")

elseif(MODE STREQUAL "contents")
  set(errors)
  get_filename_component(folder ${DIR} NAME)
  if(NOT folder STREQUAL "retaillink-${VERSION}")
    list(APPEND errors "the bundle's folder is ${folder}")
  endif()
  set(shared
    LICENSE README.md include/retaillink.h include/retaillink_host.h include/retaillink_version.h
    examples/c/download_demo.c examples/c/host_example.c examples/c/host_api_example.c
    examples/csharp/RetailLink.cs examples/python/retaillink_example.py examples/goods.txt
    examples/scenarios/end-of-day-upload.scenario examples/scenarios/goods-query.scenario
    examples/scenarios/goods-download-unplugged.scenario
    examples/scenarios/listener-stall.scenario)
  set(expected ${shared})
  set(expected_debug)
  string(REPLACE "|" ";" parts "${PARTS}")
  foreach(part IN LISTS parts)
    string(REGEX REPLACE "=.*$" "" arch "${part}")
    string(REGEX REPLACE "^[^=]*=" "" from "${part}")
    part_files(${arch} files)
    foreach(file IN LISTS files)
      list(APPEND expected ${arch}/${file})
      same_file(${DIR}/${arch}/${file} ${from}/${arch}/${file} errors)
    endforeach()
    list(APPEND expected_debug ${arch}/bin/retaillink.dll.debug
         ${arch}/bin/retaillink_host.dll.debug)
  endforeach()
  list(SORT expected)
  list(SORT expected_debug)

  files_below(${DIR} found)
  if(NOT found STREQUAL expected)
    list(APPEND errors "the folder holds ${found}")
  endif()
  # The zip unpacks to the folder, byte for byte; the debug zip to the
  # parts' debug files.
  check_zip(${ZIP} ${WORK}/bundle ${folder} "${expected}" ${DIR} errors)
  check_zip(${DEBUG_ZIP} ${WORK}/debug ${folder} "${expected_debug}" - errors)
  foreach(part IN LISTS parts)
    string(REGEX REPLACE "=.*$" "" arch "${part}")
    string(REGEX REPLACE "^[^=]*=" "" from "${part}")
    foreach(debug retaillink.dll.debug retaillink_host.dll.debug)
      same_file(${WORK}/debug/${folder}/${arch}/bin/${debug} ${from}/debug/${arch}/bin/${debug}
                errors)
    endforeach()
  endforeach()

  foreach(file IN LISTS shared)
    get_filename_component(name ${file} NAME)
    if(file MATCHES "^include/" AND EXISTS ${GENERATED}/${name})
      same_file(${DIR}/${file} ${GENERATED}/${name} errors)
    elseif(NOT file STREQUAL "README.md")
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
  list(LENGTH expected_debug d)
  message(STATUS "${n} files in the folder and the zip, ${d} debug files in the debug zip")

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
    if(ARCH STREQUAL "x64")
      # No decoration: the caller links the plain name, imported as it is.
      set(pattern "^${name} name$")
    elseif(CONVENTION STREQUAL "cdecl")
      # The 32-bit C convention: the caller's _Name, imported as Name.
      set(pattern "^_${name} (noprefix|undecorate)$")
    elseif(name MATCHES "^_[A-Za-z_][A-Za-z0-9_]*@[0-9]+$")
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
  file(COPY ${PART}/bin/retaillink.dll DESTINATION ${OUT})
  # MinGW: the header and libretaillink.dll.a.
  run(${MINGW_CC} -std=c99 -Wall -Wextra -Werror -pedantic -I${INCLUDE} -I${GENERATED}
      ${EXAMPLES}/c/host_example.c ${PART}/lib/libretaillink.dll.a -static
      -o ${OUT}/host_example.exe)
  # The MSVC target: the header and retaillink.lib, no C runtime.
  run(${CC} --target=${MSVC_TARGET} -O1 -Wall -Wextra -Werror -I${INCLUDE} -I${GENERATED}
      -I${EXPORT_LIST_DIR} -c ${CONSUMER} -o ${OUT}/msvc_consumer.obj)
  run(${LLD_LINK} /nologo /entry:Start /subsystem:console /nodefaultlib /machine:${ARCH}
      ${OUT}/msvc_consumer.obj ${PART}/lib/retaillink.lib /out:${OUT}/msvc_consumer.exe)
  # The host API, both ways: MinGW with libretaillink_host.dll.a, the MSVC
  # target with retaillink_host.lib.
  file(COPY ${PART}/bin/retaillink_host.dll DESTINATION ${OUT})
  foreach(program ${HOST_CONSUMER} ${EXAMPLES}/c/host_api_example.c)
    get_filename_component(name ${program} NAME_WE)
    run(${MINGW_CC} -std=c99 -Wall -Wextra -Werror -pedantic -I${INCLUDE} -I${GENERATED}
        ${program} ${PART}/lib/libretaillink_host.dll.a -static -o ${OUT}/${name}.exe)
  endforeach()
  run(${CC} --target=${MSVC_TARGET} -O1 -Wall -Wextra -Werror -I${INCLUDE} -I${GENERATED}
      -c ${MSVC_HOST_CONSUMER} -o ${OUT}/msvc_host_consumer.obj)
  run(${LLD_LINK} /nologo /entry:Start /subsystem:console /nodefaultlib /machine:${ARCH}
      ${OUT}/msvc_host_consumer.obj ${PART}/lib/retaillink_host.lib
      /out:${OUT}/msvc_host_consumer.exe)
  message(STATUS "host programs built from the ${ARCH} part in ${OUT}")

elseif(MODE STREQUAL "host-run")
  # A host API program on the virtual device in WORK: it opens the device
  # (counted and opened), connects again and closes the handle.
  include(${CMAKE_CURRENT_LIST_DIR}/wine_environment.cmake)
  file(REMOVE_RECURSE ${WORK})
  file(MAKE_DIRECTORY ${WORK})
  windows_path(${WORK} work)
  set(ENV{RETAILLINK_DEVICE} "virtual:${work}")
  execute_process(COMMAND ${WINE} ${PROGRAM} WORKING_DIRECTORY ${WORK}
                  RESULT_VARIABLE rc TIMEOUT 240)
  if(NOT rc EQUAL 0)
    fail("${PROGRAM} ended with ${rc}")
  endif()
  file(STRINGS ${WORK}/trace trace)
  set(expected "count 1" "open 0" "close 0" "count 1" "open 0" "close 0")
  if(NOT trace STREQUAL expected)
    list(JOIN trace "\n" text)
    fail("the trace is" "${text}")
  endif()
  message(STATUS "${PROGRAM} ran against the part's retaillink_host.dll")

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
