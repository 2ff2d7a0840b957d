# Run by cpack on the staged tree: gzips the manual page (gzip -9n, so the
# bytes do not depend on the time) and adds the Debian changelog.
set(root "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
if(EXISTS "${root}/share/man/man1/dosfx.1")
  execute_process(COMMAND gzip -9nf "${root}/share/man/man1/dosfx.1" COMMAND_ERROR_IS_FATAL ANY)
endif()
if(IS_DIRECTORY "${root}/share/doc/dosfx")
  file(WRITE "${root}/share/doc/dosfx/changelog"
    "dosfx (${CPACK_PACKAGE_VERSION}) unstable; urgency=medium\n\n"
    "  * Package of dosfx ${CPACK_PACKAGE_VERSION}, made by cpack.\n\n"
    " -- ${CPACK_PACKAGE_CONTACT}  Wed, 23 Dec 2026 00:00:00 +0000\n")
  execute_process(COMMAND gzip -9nf "${root}/share/doc/dosfx/changelog" COMMAND_ERROR_IS_FATAL ANY)
endif()
