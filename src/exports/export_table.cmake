# Reads a library's table of exports (retaillink.exports) for the build: the
# names the libraries export. Only the function lines are read here, their
# name and the name the DLL exports instead where there is one; the test
# export_table holds what is made from them to the table as
# export_table.py reads it, every column.
#
# retaillink_read_export_table(TABLE PREFIX) sets, in the caller's scope:
#   PREFIX_NAMES          the functions, in the table's order: the names the
#                         Linux library exports
#   PREFIX_WINDOWS_NAMES  the names the DLL exports, sorted
#   PREFIX_DEF_LINES      the EXPORTS lines of the DLL's module-definition
#                         file
function(retaillink_read_export_table table prefix)
  file(READ ${table} content)
  # Only names matter here: the notes may hold what a CMake list would split.
  string(REGEX REPLACE "[][;]" " " content "${content}")
  string(REPLACE "\n" ";" lines "${content}")
  set(names)
  set(windows_names)
  set(def_lines)
  foreach(line IN LISTS lines)
    if(NOT line MATCHES "^function[ \t]")
      continue()
    endif()
    if(NOT line MATCHES "^function[ \t]+([A-Za-z_][A-Za-z0-9_]*)([ \t].*)?$")
      message(FATAL_ERROR "${table}: '${line}' names no function")
    endif()
    set(name ${CMAKE_MATCH_1})
    set(rest "${CMAKE_MATCH_2}")
    list(APPEND names ${name})
    if(rest MATCHES "[ \t]windows[ \t]+(_${name}@[0-9]+)([ \t]|$)")
      # The stdcall symbol of the function is the decorated name itself;
      # written without the leading underscore that ld adds to C names. The
      # link fails when the arguments do not add up to the size in it.
      set(decorated ${CMAKE_MATCH_1})
      string(SUBSTRING ${decorated} 1 -1 symbol)
      list(APPEND windows_names ${decorated})
      list(APPEND def_lines "  ${decorated} = ${symbol}")
    elseif(rest MATCHES "[ \t]windows[ \t]")
      message(FATAL_ERROR "${table}: ${name}: its decorated name is _${name}@N")
    else()
      # Bound to the stdcall symbol NAME@N by the linker's stdcall fix-up;
      # the import library step checks that every export is stdcall.
      list(APPEND windows_names ${name})
      list(APPEND def_lines "  ${name}")
    endif()
  endforeach()
  if(NOT names)
    message(FATAL_ERROR "${table} names no function")
  endif()
  list(SORT windows_names)
  set(${prefix}_NAMES ${names} PARENT_SCOPE)
  set(${prefix}_WINDOWS_NAMES ${windows_names} PARENT_SCOPE)
  set(${prefix}_DEF_LINES ${def_lines} PARENT_SCOPE)
endfunction()
