# `cmake --install` puts the program in bin/; CPack makes a Debian package of it
# (cpack -G DEB in a Release build with CMAKE_INSTALL_PREFIX=/usr; scripts/deb does it all).
install(TARGETS riapertura RUNTIME DESTINATION bin)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/riapertura.ini
        DESTINATION share/doc/riapertura RENAME riapertura.ini.example)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME riapertura)
set(CPACK_PACKAGE_VENDOR riapertura)
set(CPACK_PACKAGE_CONTACT "riapertura maintainers <riapertura@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "opens a company's new accounting year on Microsoft SQL Server Express")
set(CPACK_PACKAGE_DESCRIPTION
    "riapertura backs up the closing year's company database, restores it as the new year's,\n\
and prepares every active company in it for the new year. It talks to the server through\n\
ODBC with the FreeTDS driver.")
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
