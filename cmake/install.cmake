# Installation: the shared library with its SONAME, the public header, the
# host API's library and header beside them, the command-line tool with its
# manual page and bash completion (tools/retaillink), a CMake package
# (find_package(retaillink) gives retaillink::retaillink and
# retaillink::host), a pkg-config file for each library and the udev rules.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(TARGETS retaillink retaillink_host EXPORT retaillinkTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/retaillink.h
              ${PROJECT_SOURCE_DIR}/include/retaillink_host.h
              ${RETAILLINK_GENERATED_INCLUDE_DIR}/retaillink_version.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

set(config_dir ${CMAKE_INSTALL_LIBDIR}/cmake/retaillink)
install(EXPORT retaillinkTargets NAMESPACE retaillink:: DESTINATION ${config_dir})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/retaillinkConfig.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/retaillinkConfig.cmake INSTALL_DESTINATION ${config_dir})
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/retaillinkConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/retaillinkConfig.cmake
              ${CMAKE_CURRENT_BINARY_DIR}/retaillinkConfigVersion.cmake
  DESTINATION ${config_dir})

# The .pc file finds its prefix from where it lies, so the tree can move.
file(RELATIVE_PATH pc_to_prefix "/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/")
string(REGEX REPLACE "/$" "" pc_to_prefix "${pc_to_prefix}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/retaillink.pc.in
  ${CMAKE_CURRENT_BINARY_DIR}/retaillink.pc @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/cmake/retaillink_host.pc.in
  ${CMAKE_CURRENT_BINARY_DIR}/retaillink_host.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/retaillink.pc ${CMAKE_CURRENT_BINARY_DIR}/retaillink_host.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

if(NOT WIN32)
  # udev reads its rules from lib/udev/rules.d below /usr, never from the
  # multiarch library folder; with another prefix, copy the rule to
  # /etc/udev/rules.d or point this at it.
  set(RETAILLINK_UDEV_RULES_DIR lib/udev/rules.d CACHE STRING
      "Where the udev rule is installed (relative to the prefix, or absolute)")
  install(FILES ${PROJECT_SOURCE_DIR}/udev/70-retaillink.rules
    DESTINATION ${RETAILLINK_UDEV_RULES_DIR})
  # The group-based rule is a choice of the machine's administrator (it needs
  # the group): installed beside the tool's data, to be copied to
  # /etc/udev/rules.d.
  install(FILES ${PROJECT_SOURCE_DIR}/udev/71-retaillink-group.rules
    DESTINATION ${CMAKE_INSTALL_DATADIR}/retaillink/udev)
endif()

if(NOT WIN32)
  # The Python package, and a note in it that tells it where the library
  # was installed relative to it, so that it finds it with no variable set.
  find_package(Python3 QUIET COMPONENTS Interpreter)
  if(Python3_FOUND)
    set(python_version ${Python3_VERSION_MAJOR}.${Python3_VERSION_MINOR})
  else()
    set(python_version 3)
  endif()
  if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
    set(python_dir_default lib/python3/dist-packages)  # Debian's Python reads it
  elseif(CMAKE_INSTALL_PREFIX STREQUAL "/usr/local")
    set(python_dir_default lib/python${python_version}/dist-packages)
  else()
    # A virtual environment's layout, or PYTHONPATH=PREFIX/lib/pythonX.Y/site-packages.
    set(python_dir_default lib/python${python_version}/site-packages)
  endif()
  set(RETAILLINK_PYTHON_DIR ${python_dir_default} CACHE STRING
      "Where the Python package retaillink is installed (relative to the prefix, or absolute)")
  option(RETAILLINK_INSTALL_PYTHON "Install the Python package" ON)
  if(RETAILLINK_INSTALL_PYTHON)
    if(IS_ABSOLUTE ${RETAILLINK_PYTHON_DIR})
      set(package_to_library ${CMAKE_INSTALL_FULL_LIBDIR}/libretaillink.so.0)
      set(package_to_host_library ${CMAKE_INSTALL_FULL_LIBDIR}/libretaillink_host.so.0)
    else()
      file(RELATIVE_PATH package_to_library "/${RETAILLINK_PYTHON_DIR}/retaillink"
           "/${CMAKE_INSTALL_LIBDIR}/libretaillink.so.0")
      file(RELATIVE_PATH package_to_host_library "/${RETAILLINK_PYTHON_DIR}/retaillink"
           "/${CMAKE_INSTALL_LIBDIR}/libretaillink_host.so.0")
    endif()
    file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/python/_installed.py
         "# Written by cmake --install: the libraries, relative to this folder.\n"
         "LIBRARY = \"${package_to_library}\"\n"
         "HOST_LIBRARY = \"${package_to_host_library}\"\n")
    install(DIRECTORY ${PROJECT_SOURCE_DIR}/bindings/python/retaillink
      DESTINATION ${RETAILLINK_PYTHON_DIR} FILES_MATCHING PATTERN "*.py" PATTERN "py.typed"
      PATTERN "__pycache__" EXCLUDE)
    install(FILES ${CMAKE_CURRENT_BINARY_DIR}/python/_installed.py
      DESTINATION ${RETAILLINK_PYTHON_DIR}/retaillink)
  endif()

  # The C# declarations and Mono's map of the DLL's names to the Linux
  # library's, to copy beside a .NET host's RetailLink.Interop.dll.
  install(FILES ${PROJECT_SOURCE_DIR}/examples/csharp/RetailLink.cs
                ${PROJECT_SOURCE_DIR}/examples/csharp/RetailLink.Interop.dll.config
    DESTINATION ${CMAKE_INSTALL_DATADIR}/retaillink/csharp)
endif()
