# The Debian package: what `cmake --install` installs (the library, the
# tool with its manual page and bash completion, the header, the CMake
# package, the pkg-config file, the udev rules), with the licence as
# /usr/share/doc/retaillink/copyright. Made by CPack's target `package` of a
# build configured for the prefix /usr, which the package's paths need (the
# multiarch library folder, the udev and Python folders):
#
#   cmake -S . -B build/deb -G Ninja -DCMAKE_BUILD_TYPE=Release \
#         -DCMAKE_INSTALL_PREFIX=/usr -DRETAILLINK_BUILD_TESTS=OFF
#   cmake --build build/deb --target package
#
# gives build/deb/retaillink_VERSION_ARCH.deb. Its dependencies are those of
# the files it holds, as dpkg-shlibdeps finds them (package dpkg-dev).

# The licence in the machine-readable form of Debian's copyright files: the
# MIT text, each line indented by one space and an empty line as " .".
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE licence_lines)
list(GET licence_lines 0 licence_title)
if(NOT licence_title STREQUAL "MIT License")
  message(FATAL_ERROR "LICENSE does not begin with 'MIT License'")
endif()
file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
string(REGEX MATCH "\nCopyright \\(c\\) ([^\n]+)" copyright_line "${licence}")
set(copyright_holder ${CMAKE_MATCH_1})
string(REGEX REPLACE "^MIT License\n\n" "" licence_body "${licence}")
string(REGEX REPLACE "\n+$" "" licence_body "${licence_body}")
string(REGEX REPLACE "\n\n" "\n.\n" licence_body "${licence_body}")
string(REGEX REPLACE "\n" "\n " licence_body "${licence_body}")
set(copyright_file ${PROJECT_BINARY_DIR}/package/copyright)
file(WRITE ${copyright_file}.new
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
  "Upstream-Name: ${PROJECT_NAME}\n\n"
  "Files: *\n"
  "Copyright: ${copyright_holder}\n"
  "License: Expat\n\n"
  "License: Expat\n"
  " ${licence_body}\n")
configure_file(${copyright_file}.new ${copyright_file} COPYONLY)
file(REMOVE ${copyright_file}.new)
install(FILES ${copyright_file} DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(RETAILLINK_PACKAGE_MAINTAINER "The retaillink developers <retaillink@invalid>" CACHE STRING
    "The Maintainer of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "data exchange with the retail device over USB HID: library, tool and headers")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "The retaillink library opens the USB HID link to the retail device, turns\n"
    "the host's text files (goods lists, base data, bill data) into the device's\n"
    "data files and downloads them, reads and acknowledges the records the device\n"
    "pushes, checks frames, decodes transaction and query records and encodes\n"
    "the host's answers. This package holds the shared library, the host API's\n"
    "library retaillink_host (a handle per device, progress, results with their\n"
    "reason), the command-line tool retaillink with its manual page and bash\n"
    "completion, the C headers, the CMake and pkg-config files, and the udev rule\n"
    "that gives the user at the seat access to the device.")
list(JOIN CPACK_DEBIAN_PACKAGE_DESCRIPTION "" CPACK_DEBIAN_PACKAGE_DESCRIPTION)
set(CPACK_PACKAGE_CONTACT ${RETAILLINK_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${RETAILLINK_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The Python package and the C# declarations that the install adds are used
# only with these.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "python3, mono-runtime")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_OUTPUT_FILE_PREFIX ${PROJECT_BINARY_DIR})
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/package)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
# cpack reads this when it runs: it refuses a build of another prefix.
set(CPACK_RETAILLINK_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/package_prefix_check.cmake)
include(CPack)
