# Read by cpack before it makes the Debian package (package.cmake): the
# package's paths are those the build was configured with, so only a build
# for the prefix /usr makes a package that installs where Debian looks.
if(CPACK_GENERATOR STREQUAL "DEB" AND NOT CPACK_RETAILLINK_INSTALL_PREFIX STREQUAL "/usr")
  message(FATAL_ERROR "the Debian package needs a build configured with "
                      "-DCMAKE_INSTALL_PREFIX=/usr; this one has ${CPACK_RETAILLINK_INSTALL_PREFIX}")
endif()
