# What `cmake --install` puts in place and the Debian package that `cpack -G DEB` makes of it
# (scripts/package): the program, its manual page (gzipped, section 1), the README, the example
# list with its files area and the systemd units to copy, and the bash completion.

include(GNUInstallDirs)

# The manual page and the changelog, gzipped as Debian keeps them (-n: no name or time in the
# header, so that the same text gives the same bytes).
function(listupd_gzipped source output)
  get_filename_component(name "${source}" NAME)
  set(copy "${CMAKE_BINARY_DIR}/gzipped/${name}")
  add_custom_command(OUTPUT "${copy}.gz"
    COMMAND "${CMAKE_COMMAND}" -E copy "${CMAKE_SOURCE_DIR}/${source}" "${copy}"
    COMMAND gzip -9nf "${copy}"
    DEPENDS "${CMAKE_SOURCE_DIR}/${source}"
    COMMENT "Compressing ${source}" VERBATIM)
  set(${output} "${copy}.gz" PARENT_SCOPE)
endfunction()
listupd_gzipped(listupd.1 listupd_manpage_gz)
listupd_gzipped(packaging/changelog listupd_changelog_gz)
add_custom_target(listupd_docs ALL DEPENDS "${listupd_manpage_gz}" "${listupd_changelog_gz}")

set(listupd_doc "${CMAKE_INSTALL_DATADIR}/doc/listupd")
install(TARGETS listupd RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
install(FILES "${listupd_manpage_gz}" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
install(FILES README.md packaging/copyright "${listupd_changelog_gz}"
        DESTINATION "${listupd_doc}")
install(FILES examples/FILES.BBS examples/listupd.service examples/listupd.timer
        DESTINATION "${listupd_doc}/examples")
install(DIRECTORY examples/files DESTINATION "${listupd_doc}/examples")
install(FILES packaging/bash-completion/listupd
        DESTINATION "${CMAKE_INSTALL_DATADIR}/bash-completion/completions")

set(LISTUPD_PACKAGE_MAINTAINER "listupd developers <listupd@example.org>" CACHE STRING
    "The Maintainer field of the Debian package")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME listupd)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "refresh the description lists of BBS files areas")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "listupd reads the description list of a files area (a FILES.BBS-style list),\n"
    "looks every listed file up in the files directory and writes a new list in\n"
    "which each entry shows the file's size and date and its description wrapped\n"
    "into a column. It converts one list, or a batch of them from a control file,\n"
    "and is meant to run nightly from cron or a systemd timer. It runs as the DOS\n"
    "program it was designed as, over a DOS layer of its own.")
string(JOIN "" CPACK_DEBIAN_PACKAGE_DESCRIPTION ${CPACK_DEBIAN_PACKAGE_DESCRIPTION})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${LISTUPD_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)  # Depends from dpkg-shlibdeps
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # listupd_VERSION_ARCH.deb
if(CMAKE_CROSSCOMPILING AND LISTUPD_DEB_ARCH)
  # The target's architecture, not the build machine's (the cross toolchain files name it).
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE "${LISTUPD_DEB_ARCH}")
endif()
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
include(CPack)
