# The standard install: `cmake --install BUILD [--prefix P] [--strip]`, with
# DESTDIR honoured, puts every plug-in where its hosts look, the command-line
# host in bin/ with its manual page, and the documents in share/doc/brevolt/.
#
# Plug-in folders are <prefix>/lib/<format>, never the multiarch libdir that
# GNUInstallDirs picks for /usr on Debian: hosts scan /usr/lib/vst, /usr/lib/lv2
# and /usr/lib/vst3 (and the same under /usr/local).
#
# Components: plugins (VST 2.4, LV2, VST3), vsthost, docs.

set(BREVOLT_INSTALL_VSTDIR lib/vst CACHE STRING "Folder for the VST 2.4 library, under the prefix")
set(BREVOLT_INSTALL_LV2DIR lib/lv2 CACHE STRING "Folder for the LV2 bundle, under the prefix")
set(BREVOLT_INSTALL_VST3DIR lib/vst3 CACHE STRING "Folder for the VST3 bundle, under the prefix")
# The package's name, where GNUInstallDirs' DOCDIR would take the project's
# (Brevolt).
set(BREVOLT_INSTALL_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/brevolt CACHE STRING
  "Folder for the documents, under the prefix")

# A library is loaded, never run: no execute bit (Debian policy for shared
# objects).
set(_library_permissions OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

install(TARGETS brevolt
  LIBRARY DESTINATION ${BREVOLT_INSTALL_VSTDIR} PERMISSIONS ${_library_permissions} COMPONENT plugins)
install(TARGETS brevolt_lv2
  LIBRARY DESTINATION ${BREVOLT_INSTALL_LV2DIR}/brevolt.lv2 PERMISSIONS ${_library_permissions} COMPONENT plugins)
install(FILES ${BREVOLT_LV2_TURTLE_FILES}
  DESTINATION ${BREVOLT_INSTALL_LV2DIR}/brevolt.lv2 COMPONENT plugins)

# The VST3 bundle: the folder it builds in dist/<arch>/.
install(DIRECTORY ${BREVOLT_DIST_DIR}/brevolt.vst3
  DESTINATION ${BREVOLT_INSTALL_VST3DIR}
  FILE_PERMISSIONS ${_library_permissions}
  DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE
  COMPONENT plugins)

if(TARGET vsthost)
  install(TARGETS vsthost RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT vsthost)
  install(FILES ${BREVOLT_VSTHOST_MANPAGE}
    DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT vsthost)
endif()

install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/NEWS ${PROJECT_SOURCE_DIR}/LICENSE
  DESTINATION ${BREVOLT_INSTALL_DOCDIR} COMPONENT docs)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs
  DESTINATION ${BREVOLT_INSTALL_DOCDIR} COMPONENT docs)

# What scripts/make-packages.sh needs to know of this build tree.
set(BREVOLT_PACKAGE_MAINTAINER "The Brevolt developers <brevolt@packages.invalid>" CACHE STRING
  "Maintainer field of the Debian packages (a placeholder address until the project has one)")
configure_file(${PROJECT_SOURCE_DIR}/packaging/package.env.in ${PROJECT_BINARY_DIR}/package.env @ONLY)
