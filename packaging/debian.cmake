# `cmake --install` puts the program in bin/ with what a Debian desktop expects of an
# application: its menu entry, its icons, its manual page, its copyright file and changelog.
# CPack makes a Debian package of it (cpack -G DEB in a Release build with
# CMAKE_INSTALL_PREFIX=/usr; scripts/deb does it all).
set(linux_dir ${PROJECT_SOURCE_DIR}/packaging/linux)
# Who answers for the package: the control file's Maintainer, the changelog's and the
# copyright file's contact. A distributor sets its own.
set(RIAPERTURA_PACKAGE_CONTACT "riapertura maintainers <riapertura@example.org>"
    CACHE STRING "The Debian package's maintainer, as \"Name <address>\"")
install(TARGETS riapertura RUNTIME DESTINATION bin)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/riapertura.ini
        DESTINATION share/doc/riapertura RENAME riapertura.ini.example)
configure_file(${linux_dir}/copyright ${CMAKE_BINARY_DIR}/doc/copyright @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/doc/copyright DESTINATION share/doc/riapertura)
install(FILES ${linux_dir}/riapertura.desktop DESTINATION share/applications)
install(FILES ${linux_dir}/riapertura.svg DESTINATION share/icons/hicolor/scalable/apps)

# The icons are the window's own logo, drawn at build time.
add_executable(riapertura-icon ${linux_dir}/icon.cpp)
target_link_libraries(riapertura-icon PRIVATE riapertura_app)
set(icon_sizes 48 64 128 256)
set(icon_files)
foreach(size IN LISTS icon_sizes)
  set(icon ${CMAKE_BINARY_DIR}/icons/${size}x${size}/riapertura.png)
  list(APPEND icon_files ${icon})
  install(FILES ${icon} DESTINATION share/icons/hicolor/${size}x${size}/apps)
endforeach()
add_custom_command(OUTPUT ${icon_files}
  COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen
          $<TARGET_FILE:riapertura-icon> ${CMAKE_BINARY_DIR}/icons ${icon_sizes}
  DEPENDS riapertura-icon
  COMMENT "Drawing the icons"
  VERBATIM)

# The manual page and the changelog carry the project's version, compressed as Debian
# keeps them (gzip -n: no name or time stamp, so the same sources give the same file).
configure_file(${linux_dir}/riapertura.1 ${CMAKE_BINARY_DIR}/man/riapertura.1 @ONLY)
configure_file(${linux_dir}/changelog ${CMAKE_BINARY_DIR}/doc/changelog @ONLY)
foreach(file man/riapertura.1 doc/changelog)
  add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/${file}.gz
    COMMAND gzip -9 -n -k -f ${CMAKE_BINARY_DIR}/${file}
    DEPENDS ${CMAKE_BINARY_DIR}/${file}
    VERBATIM)
endforeach()
install(FILES ${CMAKE_BINARY_DIR}/man/riapertura.1.gz DESTINATION share/man/man1)
install(FILES ${CMAKE_BINARY_DIR}/doc/changelog.gz DESTINATION share/doc/riapertura)
add_custom_target(riapertura-desktop-files ALL
  DEPENDS ${icon_files} ${CMAKE_BINARY_DIR}/man/riapertura.1.gz
          ${CMAKE_BINARY_DIR}/doc/changelog.gz)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME riapertura)
set(CPACK_PACKAGE_VENDOR riapertura)
set(CPACK_PACKAGE_CONTACT "${RIAPERTURA_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "opens a company's new accounting year on Microsoft SQL Server Express")
set(CPACK_PACKAGE_DESCRIPTION
    "riapertura backs up the closing year's company database, restores it as the\n\
new year's, and prepares every active company in it for the new year: the stock\n\
recomputed, the archives emptied, the opening stock movements written and the\n\
accounting movements copied. It talks to the server through ODBC with the\n\
FreeTDS driver, and runs as a window or as an unattended batch.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
# The libraries the program links (Qt 6, unixODBC, the C++ runtime) come from
# dpkg-shlibdeps; what it loads at run time is named here: the FreeTDS ODBC driver, the
# driver manager's odbcinst (the driver's registration) and Qt's platform plugins.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "tdsodbc, unixodbc, qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n, fonts-dejavu-core")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_SOURCE_DIR}/packaging/debian/postinst)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
