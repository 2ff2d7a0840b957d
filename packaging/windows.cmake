# The release zip of the Windows build: dosfx-<version>-win64.zip with
# dosfx.exe, README.md, LICENSE and the manual page as plain text (made
# from docs/dosfx.1 by man on the building machine).
set(DOSFX_ZIP ${PROJECT_BINARY_DIR}/dosfx-${PROJECT_VERSION}-win64.zip)
add_custom_command(OUTPUT ${DOSFX_ZIP}
  COMMAND ${CMAKE_COMMAND} -DEXE=$<TARGET_FILE:dosfx> -DSOURCE=${PROJECT_SOURCE_DIR}
    -DSTRIP=${CMAKE_STRIP} -DSTAGE=${PROJECT_BINARY_DIR}/zip -DZIP=${DOSFX_ZIP} -P ${PROJECT_SOURCE_DIR}/packaging/make_win64_zip.cmake
  DEPENDS dosfx ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/docs/dosfx.1
    ${PROJECT_SOURCE_DIR}/packaging/make_win64_zip.cmake
  VERBATIM)
add_custom_target(win64_zip ALL DEPENDS ${DOSFX_ZIP})
