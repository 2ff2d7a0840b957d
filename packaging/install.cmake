# What `cmake --install` puts beside the binary and INSTALL.EXE: the manual
# page and the documents; and the Debian package that `cpack -G DEB` makes
# of the same tree.

install(FILES ${PROJECT_SOURCE_DIR}/docs/dosfx.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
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
include(CPack)
