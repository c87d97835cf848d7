# `make package`: the Debian package krelstd_<version>_<arch>.deb, made by CPack from an install
# below /usr: the library with its SONAME, the headers, the CMake and pkg-config files, the jar,
# krel-admin with its manual page and bash completion, and the documentation. Its dependencies
# are computed from the binaries (dpkg-shlibdeps) and it declares the library's shlibs, so
# packages built against it depend on it in turn.

# The change log, compressed as Debian keeps it beside the copyright.
configure_file(${CMAKE_SOURCE_DIR}/debian/changelog.in ${CMAKE_BINARY_DIR}/changelog @ONLY)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/changelog.gz
  COMMAND gzip -9nc ${CMAKE_BINARY_DIR}/changelog > ${CMAKE_BINARY_DIR}/changelog.gz
  DEPENDS ${CMAKE_BINARY_DIR}/changelog VERBATIM)
add_custom_target(krel-changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/changelog.gz)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME krelstd)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_CONTACT "KrelStd developers <krelstd-developers@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "foundation library for server programs, services and Java programs")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "KrelStd gives server programs, services and Java programs, in one place and
one style: logging to rolling files and system logs configured from watched
files, INI configuration, preference trees in a registry or in files with
change notification and XML import and export, files and file watching,
threads and synchronisation, processes and services, a connection manager
and a Java bridge. The package holds the library, its headers, CMake and
pkg-config files, the jar of its Java classes and the tool krel-admin.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
# A program built against the headers needs these too; the library runs without them.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libboost-dev, libxerces-c-dev, default-jdk-headless")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The dynamic linker's cache is refreshed by dpkg's trigger once per run, after every package.
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_SOURCE_DIR}/debian/triggers)
set(CPACK_STRIP_FILES ON)
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR})
include(CPack)
