# What `cmake --install` puts beside the binary and INSTALL.EXE: the manual
# page and the documents; and the Debian package that `cpack -G DEB` makes
# of the same tree.

install(FILES ${PROJECT_SOURCE_DIR}/docs/dosfx.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
# The README of the installed tool: what a user of the package has, with
# nothing of the source tree's (scripts, tests, sources) that is not there.
if(DOSFX_DOS)
  set(DOSFX_README_PROGRAM_ROW "| `/usr/share/dosfx/INSTALL.EXE` | the DOS installer program that `dosfx build` puts in front of the files (dosfx carries the same program inside itself) |\n")
else()
  set(DOSFX_README_PROGRAM_ROW "")
endif()
configure_file(${PROJECT_SOURCE_DIR}/packaging/README.md.in ${PROJECT_BINARY_DIR}/packaging/README.md @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/packaging/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_PACKAGE_NAME dosfx)
set(CPACK_PACKAGE_VENDOR "the dosfx authors")
# The package's Maintainer field; a distributor sets their own.
set(DOSFX_PACKAGE_MAINTAINER "dosfx authors <dosfx@users.noreply.github.com>" CACHE STRING
  "the Maintainer of the Debian package that cpack makes")
set(CPACK_PACKAGE_CONTACT "${DOSFX_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION
  "dosfx turns a set of files into one INSTALL.EXE for MS-DOS: a small DOS
program followed by the files packed with the LHA -lh5- method.  An end
user runs it on MS-DOS, FreeDOS or DOSBox and gets the files, checked
against their CRC-16 and stamped with their dates, in a directory of their
choice.
.
The same installer code, built for Linux, lists, tests and extracts
installers, runs one in a terminal as DOS would, and draws its screens into
PNG pictures.  Installers convert to and from standard LHA archives (.lzh)
without packing the files again.")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Debian wants the manual page and the changelog gzipped; the staged tree is
# finished by this script before the package is made of it.
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/finish_deb_tree.cmake)
# Two packages of one commit are the same bytes: cpack stamps every file of
# the package with SOURCE_DATE_EPOCH (at most), which is the commit's time
# unless the caller sets it.  Outside a git checkout it is left to the
# caller.
find_package(Git QUIET)
set(DOSFX_SOURCE_DATE_EPOCH "")
if(GIT_FOUND)
  execute_process(COMMAND ${GIT_EXECUTABLE} -C ${PROJECT_SOURCE_DIR} log -1 --format=%ct
    OUTPUT_VARIABLE DOSFX_SOURCE_DATE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()
configure_file(${PROJECT_SOURCE_DIR}/packaging/package_time.cmake.in ${PROJECT_BINARY_DIR}/packaging/package_time.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/packaging/package_time.cmake)
include(CPack)
