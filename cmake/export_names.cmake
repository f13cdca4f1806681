# Helpers of the scripts that make and check the export lists.

# The stdcall symbol (Name@N, without the leading underscore) of an exported
# name: a decorated name _Name@N stands for itself, a plain name for the one
# Name@N among `symbols`. `error` is set when there is none or more than one.
function(retaillink_stdcall_symbol name symbols out_symbol out_error)
  set(error)
  set(symbol)
  if(name MATCHES "^_([A-Za-z_][A-Za-z0-9_]*@[0-9]+)$")
    set(symbol ${CMAKE_MATCH_1})
    list(FIND symbols "${symbol}" at)
    if(at LESS 0)
      set(error "${name}: no stdcall function ${symbol}")
    endif()
  else()
    foreach(candidate IN LISTS symbols)
      if(candidate MATCHES "^${name}@[0-9]+$")
        list(APPEND symbol ${candidate})
      endif()
    endforeach()
    list(LENGTH symbol n)
    if(NOT n EQUAL 1)
      set(error "${name}: ${n} stdcall functions of that name (${symbol})")
    endif()
  endif()
  set(${out_symbol} "${symbol}" PARENT_SCOPE)
  set(${out_error} "${error}" PARENT_SCOPE)
endfunction()

# Fails with the missing and the extra names unless the two lists hold the
# same names.
function(retaillink_compare_names actual expected what)
  list(SORT actual)
  list(SORT expected)
  if(NOT actual STREQUAL expected)
    set(missing ${expected})
    list(REMOVE_ITEM missing ${actual})
    set(extra ${actual})
    list(REMOVE_ITEM extra ${expected})
    message(FATAL_ERROR "${what}\n missing: ${missing}\n extra: ${extra}")
  endif()
  list(LENGTH actual n)
  message(STATUS "${n} exports, as expected")
endfunction()
