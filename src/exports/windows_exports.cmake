# The names the Windows DLL exports, derived from exported_names.txt, the one
# list of exports: a name is exported as it stands, except the functions
# below, which the DLL exports under their stdcall-decorated names (leading
# underscore, @ and the size of their arguments in bytes), and under no
# other name. A decoration takes effect once its function is in
# exported_names.txt; the link fails when the function's arguments do not
# add up to the size in its decorated name.
set(RETAILLINK_DECORATED_EXPORTS
  ItemUploadCMD=_ItemUploadCMD@0
  AnalyseData525=_AnalyseData525@16
  ReturnGoodsInfo=_ReturnGoodsInfo@32
)

# Reads names_file and sets, in the caller's scope:
#   ${prefix}_NAMES      the exported names of the DLL
#   ${prefix}_DEF_LINES  the EXPORTS lines of the module-definition file
function(retaillink_windows_exports names_file prefix)
  file(STRINGS ${names_file} names)
  set(exported)
  set(def_lines)
  foreach(name IN LISTS names)
    if(NOT name MATCHES "^[A-Za-z_][A-Za-z0-9_]*$")
      message(FATAL_ERROR "${names_file}: '${name}' is not a function name")
    endif()
    set(decorated)
    foreach(pair IN LISTS RETAILLINK_DECORATED_EXPORTS)
      if(pair MATCHES "^${name}=(.+)$")
        set(decorated ${CMAKE_MATCH_1})
      endif()
    endforeach()
    if(decorated)
      # The stdcall symbol of the function is the decorated name itself;
      # written without the leading underscore that ld adds to C names.
      string(SUBSTRING ${decorated} 1 -1 symbol)
      list(APPEND exported ${decorated})
      list(APPEND def_lines "  ${decorated} = ${symbol}")
    else()
      # Bound to the stdcall symbol NAME@N by the linker's stdcall fix-up;
      # the import library step checks that every export is stdcall.
      list(APPEND exported ${name})
      list(APPEND def_lines "  ${name}")
    endif()
  endforeach()
  list(SORT exported)
  set(${prefix}_NAMES ${exported} PARENT_SCOPE)
  set(${prefix}_DEF_LINES ${def_lines} PARENT_SCOPE)
endfunction()
