# The layer rule, checked over every source file of src/ and tools/:
#
#   exports/   anything in src/, and the public header
#   host/      anything in src/, and the host API's header
#   import/    import/, link/ and platform/seams/ only
#   link/      link/ and platform/seams/ only
#   records/   records/ only
#   prepare/   prepare/, import/ (the columns and limits of each import) and
#              platform/seams/: the text preparation below the tool, which
#              hosts are to have too
#   platform/  each folder what its line below names
#   bytes/     bytes/ only: a leaf that every folder may include
#   tools/     anything in src/ but exports/ and host/, and the host API's header
#              (the tool is a client of the host API)
#
# platform/seams/ holds the interfaces the core receives its collaborators
# through, and the large memory functions it calls; the backends, the trace
# and the environment are not seams. The core (link/, import/, records/),
# prepare/ and the seams include no operating-system header, and the core
# and prepare/ never ask which platform they run on; no more does bytes/,
# the byte tricks and big-endian integers that every folder may include.
#
# Run as: cmake -DROOT=<source tree> -P check_layers.cmake

# The folders of platform/ and what each may include besides itself.
set(platform_uses_seams "")
set(platform_uses_native platform/seams)
set(platform_uses_posix platform/seams platform/native)
set(platform_uses_windows platform/seams platform/native)
set(platform_uses_virtual platform/seams)
set(platform_uses_trace platform/seams platform/native)
set(platform_uses_runtime platform/seams platform/native platform/posix platform/windows
    platform/virtual platform/trace)
set(system_headers
  "windows\\.h" "winbase\\.h" "setupapi\\.h" "hidsdi\\.h" "hidpi\\.h" "unistd\\.h" "fcntl\\.h"
  "sys/" "linux/" "hidapi" "dlfcn\\.h" "pthread\\.h" "dirent\\.h" "libudev\\.h")

set(failures 0)
function(refuse file what)
  message(SEND_ERROR "${file}: ${what}")
  math(EXPR n "${failures} + 1")
  set(failures ${n} PARENT_SCOPE)
endfunction()

# Whether the project header `included` (as written between the quotes) may
# be included from a file of `layer`.
function(allowed layer included result)
  set(ok FALSE)
  # The folder of the included header: a folder of platform/, or one of src/.
  string(REGEX MATCH "^(platform/[a-z_]+|[a-z_]+)/" _ "${included}")
  set(target "${CMAKE_MATCH_1}")
  if(included STREQUAL "retaillink.h")
    if(layer STREQUAL "exports")
      set(ok TRUE)
    endif()
  elseif(included STREQUAL "retaillink_host.h")
    if(layer STREQUAL "host" OR layer STREQUAL "tools")
      set(ok TRUE)
    endif()
  elseif(NOT target)
    # A header beside the file (the tool's own headers).
    if(layer STREQUAL "tools")
      set(ok TRUE)
    endif()
  elseif(layer STREQUAL "exports" OR layer STREQUAL "host")
    set(ok TRUE)
  elseif(layer STREQUAL "tools")
    if(NOT target STREQUAL "exports" AND NOT target STREQUAL "host")
      set(ok TRUE)
    endif()
  elseif(target STREQUAL layer)
    set(ok TRUE)
  elseif(target STREQUAL "bytes")
    # The leaf of byte helpers, for every folder.
    set(ok TRUE)
  elseif(target STREQUAL "platform/seams" AND (layer STREQUAL "link" OR layer STREQUAL "import" OR
                                               layer STREQUAL "prepare"))
    set(ok TRUE)
  elseif(layer MATCHES "^platform/")
    string(REPLACE "platform/" "platform_uses_" uses "${layer}")
    list(FIND ${uses} "${target}" at)
    if(at GREATER -1)
      set(ok TRUE)
    endif()
  elseif(target STREQUAL "link" AND layer STREQUAL "import")
    set(ok TRUE)
  elseif(target STREQUAL "import" AND layer STREQUAL "prepare")
    set(ok TRUE)
  endif()
  set(${result} ${ok} PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE sources RELATIVE ${ROOT}
  ${ROOT}/src/*.cpp ${ROOT}/src/*.hpp ${ROOT}/tools/*.cpp ${ROOT}/tools/*.hpp)
set(checked 0)
foreach(file IN LISTS sources)
  if(file MATCHES "^tools/")
    set(layer tools)
  else()
    string(REGEX REPLACE "^src/(platform/[a-z_]+|[a-z_]+)/.*" "\\1" layer "${file}")
  endif()
  if(layer STREQUAL "platform")
    refuse(${file} "a platform/ file belongs in one of its folders (seams, native, posix, ...)")
  elseif(layer MATCHES "^platform/")
    string(REPLACE "platform/" "platform_uses_" uses "${layer}")
    if(NOT DEFINED ${uses})
      refuse(${file} "${layer}/ is not a folder of platform/ that the layer rule knows")
    endif()
  endif()
  set(core FALSE)
  if(layer MATCHES "^(link|import|records|prepare|bytes)$")
    set(core TRUE)
  endif()
  # What the core includes must not bring a system header either.
  set(core_visible ${core})
  if(layer STREQUAL "platform/seams")
    set(core_visible TRUE)
  endif()
  math(EXPR checked "${checked} + 1")
  file(STRINGS ${ROOT}/${file} lines REGEX "^[ \t]*#[ \t]*(include|if|ifdef|ifndef|elif)")
  foreach(line IN LISTS lines)
    if(line MATCHES "#[ \t]*include[ \t]*\"([^\"]+)\"")
      allowed(${layer} "${CMAKE_MATCH_1}" ok)
      if(NOT ok)
        refuse(${file} "a ${layer}/ file may not include \"${CMAKE_MATCH_1}\"")
      endif()
    elseif(core_visible AND line MATCHES "#[ \t]*include[ \t]*<([^>]+)>")
      set(header "${CMAKE_MATCH_1}")
      foreach(pattern IN LISTS system_headers)
        if(header MATCHES "^${pattern}")
          refuse(${file} "the core and the seams may not include the system header <${header}>")
        endif()
      endforeach()
    elseif(core AND line MATCHES "_WIN32|__linux__|__unix__|__APPLE__")
      refuse(${file} "the core may not ask which platform it runs on: ${line}")
    endif()
  endforeach()
endforeach()
if(checked LESS 20)
  message(FATAL_ERROR "only ${checked} source files found below ${ROOT}")
endif()
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} include(s) break the layer rule")
endif()
message(STATUS "${checked} source files keep the layer rule")
