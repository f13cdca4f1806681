# The DLLs as they ship: stripped of their symbols and debug information,
# which go into a file of their own beside them, named in the DLL by a
# debug link (objcopy --only-keep-debug and --add-gnu-debuglink), so that a
# debugger finds it when it lies beside the DLL or in a .debug folder there.
#
#   retaillink_release_dll(TARGET)
#
# makes, for the DLL of TARGET, release/bin/NAME.dll and
# release/debug/NAME.dll.debug in the build folder, by the target
# TARGET_release; the target release_dlls makes them for every DLL. The
# SDK bundle takes its DLLs from there.
set(RETAILLINK_RELEASE_DIR ${PROJECT_BINARY_DIR}/release)
add_custom_target(release_dlls)

function(retaillink_release_dll target)
  get_target_property(prefix ${target} PREFIX)
  if(prefix STREQUAL "prefix-NOTFOUND")
    set(prefix ${CMAKE_SHARED_LIBRARY_PREFIX})
  endif()
  get_target_property(name ${target} OUTPUT_NAME)
  if(name STREQUAL "name-NOTFOUND")
    set(name ${target})
  endif()
  set(dll ${prefix}${name}${CMAKE_SHARED_LIBRARY_SUFFIX})
  set(stripped ${RETAILLINK_RELEASE_DIR}/bin/${dll})
  set(debug ${RETAILLINK_RELEASE_DIR}/debug/${dll}.debug)
  add_custom_command(OUTPUT ${stripped} ${debug}
    COMMAND ${CMAKE_COMMAND} -DDLL=$<TARGET_FILE:${target}> -DSTRIPPED=${stripped} -DDEBUG=${debug}
            -DOBJCOPY=${CMAKE_OBJCOPY} -DSTRIP=${CMAKE_STRIP}
            -P ${PROJECT_SOURCE_DIR}/cmake/strip_dll.cmake
    DEPENDS ${target} ${PROJECT_SOURCE_DIR}/cmake/strip_dll.cmake
    COMMENT "Stripping ${dll}, its debug information in ${dll}.debug"
    VERBATIM)
  add_custom_target(${target}_release DEPENDS ${stripped} ${debug})
  add_dependencies(release_dlls ${target}_release)
  set_property(GLOBAL APPEND PROPERTY RETAILLINK_RELEASE_DLLS ${target})
endfunction()
