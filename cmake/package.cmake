# SPDX-License-Identifier: GPL-3.0-or-later
# What a desktop installation holds besides the program: its menu entry, icons, AppStream data and
# manual page; and the Debian package of all of it (`make package`, or `cpack -G DEB` in the build
# folder).
include(GNUInstallDirs)

# The desktop's name for the program (reverse-DNS, as AppStream asks): the menu entry, the
# AppStream component and the icons carry it, so that a software centre and the desktop tie them
# together. The sources in assets/ keep the program's plain name.
set(PAIRSIFT_APP_ID org.pairsift.Pairsift)

set(PAIRSIFT_RELEASE_DATE "2026-12-22" CACHE STRING "Date of this version's release (YYYY-MM-DD)")
set(PAIRSIFT_MAINTAINER "Pairsift developers <pairsift@example.org>" CACHE STRING
    "The package's maintainer, as Name <address>")

execute_process(COMMAND date -u -R -d "${PAIRSIFT_RELEASE_DATE}"
    OUTPUT_VARIABLE PAIRSIFT_RELEASE_DATE_RFC2822 OUTPUT_STRIP_TRAILING_WHITESPACE)

set(data ${PROJECT_BINARY_DIR}/package-data)
configure_file(${PROJECT_SOURCE_DIR}/assets/pairsift.metainfo.xml.in
    ${data}/${PAIRSIFT_APP_ID}.metainfo.xml @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/docs/pairsift.1 ${data}/pairsift.1 @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/assets/changelog.in ${data}/changelog @ONLY)

# Debian wants the manual and the changelog compressed, reproducibly (-n: no name or time).
foreach(file pairsift.1 changelog)
    add_custom_command(OUTPUT ${data}/${file}.gz
        COMMAND gzip -9nkf ${data}/${file}
        DEPENDS ${data}/${file})
endforeach()
add_custom_target(pairsift_package_data ALL DEPENDS ${data}/pairsift.1.gz ${data}/changelog.gz)

install(FILES ${PROJECT_SOURCE_DIR}/assets/pairsift.desktop
    DESTINATION ${CMAKE_INSTALL_DATADIR}/applications RENAME ${PAIRSIFT_APP_ID}.desktop
    COMPONENT Desktop)
foreach(size 16 32 48)
    install(FILES ${PROJECT_SOURCE_DIR}/assets/icons/hicolor/${size}x${size}/apps/pairsift.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
        RENAME ${PAIRSIFT_APP_ID}.png COMPONENT Desktop)
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/assets/pairsift.svg
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
    RENAME ${PAIRSIFT_APP_ID}.svg COMPONENT Desktop)
install(FILES ${data}/${PAIRSIFT_APP_ID}.metainfo.xml
    DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT Desktop)
install(FILES ${data}/pairsift.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT Runtime)
install(FILES ${PROJECT_SOURCE_DIR}/assets/copyright ${data}/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/pairsift COMPONENT Runtime)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME pairsift)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${PAIRSIFT_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "find which files of a directory also exist in others")
# The long description; CPack puts the summary above it.
set(CPACK_PACKAGE_DESCRIPTION
"Pairsift compares the plain files of one directory against other directories
by name (case ignored) and size, and lists each file as New, Same Size or
Different Size. It then deletes, moves or copies the files of the checked
lists, or saves a list of their paths, without ever leaving a half-written
copy behind.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # pairsift_<version>_amd64.deb
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)  # Depends from the libraries the program links
# Qt's own texts (the standard buttons) in the user's language, beside the program's translations.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS qt6-translations-l10n)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)
