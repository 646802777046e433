# The installed tree and its Debian packages.
#
#   bin/                      corvane-host, corvane-admin, corvane-rendezvous
#   lib/corvane/              the plug-in folder: libcorvane.so, its sibling Mordake.dll and the
#                             two platform libraries they share with the programs
#   share/applications/       the host's desktop entry
#   share/man/man1/           the programs' manual pages
#   /etc/corvane/             rendezvous.ini, the rendezvous server's configuration
#   lib/systemd/system/       corvane-rendezvous.service
#
# Every RUNPATH is relative ($ORIGIN), so the tree works wherever it is installed. The host
# finds the plug-in folder from its own folder (CORVANE_PLUGIN_SUBDIR, relative to bin/).

set_target_properties(corvane corvane_picker corvane_platform corvane_platform_ui PROPERTIES
  INSTALL_RPATH "$ORIGIN")
set_target_properties(corvane-host corvane-admin corvane-rendezvous PROPERTIES
  INSTALL_RPATH "$ORIGIN/${CORVANE_PLUGIN_SUBDIR}")

install(TARGETS corvane corvane_picker corvane_platform corvane_platform_ui
  LIBRARY DESTINATION ${CORVANE_PLUGIN_DIR} COMPONENT library)
install(TARGETS corvane-host corvane-admin RUNTIME DESTINATION bin COMPONENT host)
install(FILES packaging/corvane-host.desktop DESTINATION share/applications COMPONENT host)
install(TARGETS corvane-rendezvous RUNTIME DESTINATION bin COMPONENT rendezvous)
install(FILES packaging/corvane-rendezvous.service DESTINATION lib/systemd/system
  COMPONENT rendezvous)

# The rendezvous configuration is GBK text like every file the server reads.
set(rendezvous_ini ${CMAKE_BINARY_DIR}/packaging/rendezvous.ini)
add_custom_command(OUTPUT ${rendezvous_ini}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
  COMMAND iconv -f UTF-8 -t GBK ${PROJECT_SOURCE_DIR}/packaging/rendezvous.ini -o ${rendezvous_ini}
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/rendezvous.ini VERBATIM)
# Debian wants its changelog compressed reproducibly.
set(changelog_gz ${CMAKE_BINARY_DIR}/packaging/changelog.gz)
add_custom_command(OUTPUT ${changelog_gz}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
  COMMAND sh -c "gzip -9 -n -c '${PROJECT_SOURCE_DIR}/packaging/changelog' > '${changelog_gz}'"
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog VERBATIM)
# The manual pages, compressed as Debian wants them.
set(man_pages)
foreach(page corvane-host corvane-admin corvane-rendezvous)
  set(man_gz ${CMAKE_BINARY_DIR}/packaging/${page}.1.gz)
  add_custom_command(OUTPUT ${man_gz}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
    COMMAND sh -c "gzip -9 -n -c '${PROJECT_SOURCE_DIR}/packaging/man/${page}.1' > '${man_gz}'"
    DEPENDS ${PROJECT_SOURCE_DIR}/packaging/man/${page}.1 VERBATIM)
  list(APPEND man_pages ${man_gz})
endforeach()
add_custom_target(corvane_packaging_files ALL DEPENDS ${rendezvous_ini} ${changelog_gz} ${man_pages})
install(FILES ${CMAKE_BINARY_DIR}/packaging/corvane-host.1.gz ${CMAKE_BINARY_DIR}/packaging/corvane-admin.1.gz
  DESTINATION share/man/man1 COMPONENT host)
install(FILES ${CMAKE_BINARY_DIR}/packaging/corvane-rendezvous.1.gz DESTINATION share/man/man1
  COMPONENT rendezvous)
install(FILES ${rendezvous_ini} DESTINATION /etc/corvane COMPONENT rendezvous)
install(FILES packaging/corvane-rendezvous.lintian-overrides DESTINATION share/lintian/overrides
  RENAME corvane-rendezvous COMPONENT rendezvous)

set(corvane_components library host rendezvous)
set(corvane_packages corvane corvane-host corvane-rendezvous)
foreach(component package IN ZIP_LISTS corvane_components corvane_packages)
  install(FILES packaging/copyright DESTINATION share/doc/${package} COMPONENT ${component})
  install(FILES ${changelog_gz} DESTINATION share/doc/${package} RENAME changelog.gz
    COMPONENT ${component})
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME corvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "corvane developers <corvane@example.org>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL library host rendezvous)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The platform libraries are private to the plug-in folder; dpkg-shlibdeps finds them here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/bin)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_LIBRARY_PACKAGE_NAME corvane)
set(CPACK_DEBIAN_HOST_PACKAGE_NAME corvane-host)
set(CPACK_DEBIAN_RENDEZVOUS_PACKAGE_NAME corvane-rendezvous)
set(CPACK_DEBIAN_LIBRARY_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_RENDEZVOUS_PACKAGE_SECTION net)

set(CPACK_COMPONENT_LIBRARY_DESCRIPTION
  "warehouse transfer plug-in library for a retail host program\n\
libcorvane.so offers a retail host program warehouse transfers inside one\n\
company database and goods transfers between two account sets, with its goods\n\
picker Mordake.dll beside it in /usr/lib/corvane.")
set(CPACK_COMPONENT_HOST_DESCRIPTION
  "host application of the corvane plug-in library\n\
corvane-host logs an operator in and opens the plug-in's 仓库调拨 and\n\
跨数据库商品调拨; corvane-admin creates account-set databases, keeps the\n\
account-set registry and tests its connections.")
set(CPACK_COMPONENT_RENDEZVOUS_DESCRIPTION
  "VPN rendezvous server of corvane\n\
corvane-rendezvous answers the VPN window of the corvane plug-in with the\n\
addresses of an account set's database server, as a systemd service.")

# What the loader cannot see: Qt's database drivers and platform plug-ins are loaded at run time.
set(CPACK_DEBIAN_LIBRARY_PACKAGE_DEPENDS
  "libqt6sql6-sqlite, libqt6sql6-psql, libqt6sql6-odbc, qt6-qpa-plugins, fonts-wqy-microhei")
set(CPACK_DEBIAN_LIBRARY_PACKAGE_RECOMMENDS "gnumeric, tdsodbc, qt6-translations-l10n")
set(CPACK_DEBIAN_HOST_PACKAGE_DEPENDS "corvane (= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_HOST_PACKAGE_SUGGESTS "postgresql, corvane-rendezvous, xvfb, cups")
set(CPACK_DEBIAN_RENDEZVOUS_PACKAGE_DEPENDS "corvane (= ${PROJECT_VERSION}), adduser")
set(CPACK_DEBIAN_RENDEZVOUS_PACKAGE_CONTROL_EXTRA
  ${PROJECT_SOURCE_DIR}/packaging/rendezvous-scripts/postinst
  ${PROJECT_SOURCE_DIR}/packaging/rendezvous-scripts/prerm
  ${PROJECT_SOURCE_DIR}/packaging/rendezvous-scripts/postrm
  ${PROJECT_SOURCE_DIR}/packaging/rendezvous-scripts/conffiles)

include(CPack)
