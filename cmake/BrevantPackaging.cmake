# What gets installed, and the Debian package `make package` builds from it
# with CPack.

# Run paths of the installed files. The host finds the window-table library
# relative to itself. The plug-in finds it beside itself, and through the
# absolute folder as well when a browser loads the plug-in through its link in
# the browsers' plug-in folder ($ORIGIN is then that folder). The other
# programs need nothing of ours.
file(RELATIVE_PATH brevant_lib_from_bin /${CMAKE_INSTALL_BINDIR} /${BREVANT_INSTALL_PLUGIN_DIR})
set_target_properties(brevant PROPERTIES INSTALL_RPATH "$ORIGIN/${brevant_lib_from_bin}")
set_target_properties(NPBrevant PROPERTIES
  INSTALL_RPATH "$ORIGIN;${CMAKE_INSTALL_PREFIX}/${BREVANT_INSTALL_PLUGIN_DIR}")
set_target_properties(brevant_window brevant-report-service brevant-query PROPERTIES INSTALL_RPATH "")

install(TARGETS brevant brevant-report-service brevant-query RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS NPBrevant brevant_window LIBRARY DESTINATION ${BREVANT_INSTALL_PLUGIN_DIR})

# Mozilla-family browsers on Linux look for NPAPI plug-ins in this folder; a
# relative link keeps one copy of the library and works in any root.
set(brevant_browser_plugin_dir lib/mozilla/plugins)
file(RELATIVE_PATH brevant_link_target /${brevant_browser_plugin_dir} /${BREVANT_INSTALL_PLUGIN_DIR}/NPBrevant.so)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/packaging)
file(CREATE_LINK ${brevant_link_target} ${CMAKE_BINARY_DIR}/packaging/NPBrevant.so SYMBOLIC)
install(FILES ${CMAKE_BINARY_DIR}/packaging/NPBrevant.so DESTINATION ${brevant_browser_plugin_dir})

install(FILES packaging/brevant.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES packaging/brevant.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES packaging/brevant-report-service.service DESTINATION lib/systemd/user)
# Named after the package, as Debian expects, not after the CMake project.
set(brevant_doc_dir ${CMAKE_INSTALL_DATAROOTDIR}/doc/brevant)
install(FILES README.md DESTINATION ${brevant_doc_dir})
install(FILES LICENSE DESTINATION ${brevant_doc_dir} RENAME copyright)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME brevant)
set(CPACK_PACKAGE_VENDOR "The Brevant Patent Search Tool developers")
set(CPACK_PACKAGE_CONTACT "Brevant Patent Search Tool developers <brevant@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "patent search in five databases at once, with reports")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "The Brevant Patent Search Tool searches EspaceNet, Google Patents, USPTO
granted patents, USPTO patent applications and WIPO from one query, each
database's result page in a tab of its own, and keeps the pages found in
named reports, printed as PDF or sent by mail.

The package holds the NPAPI plug-in (also linked into the browsers' plug-in
folder), the desktop host program brevant, the report service with a
systemd user unit, and the command-line tool brevant-query.")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Libraries linked directly are found by dpkg-shlibdeps; these two are loaded
# at run time: Qt's X11 platform plug-in and WebEngine's helper process.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, libqt6webenginecore6-bin")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-dejavu-core")
include(CPack)
