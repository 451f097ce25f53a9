# `cmake --install`: the program, its desktop entry and its icon, each named
# by the application id so the launcher, the window and the autostart entry
# belong together. A prefix the user can write to (such as ~/.local) keeps
# self-updates working; under a system prefix the program does not update
# itself.
include(GNUInstallDirs)
install(TARGETS vyk-zelt RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The entry names the program by its installed path, known only once the
# prefix is (`cmake --install --prefix` sets it then).
set(_entry ${CMAKE_BINARY_DIR}/${VYK_APP_ID}.desktop)
configure_file(${CMAKE_CURRENT_LIST_DIR}/vyk-zelt.desktop.in ${_entry}.in @ONLY)
install(CODE "
  file(READ \"${_entry}.in\" _text)
  string(REPLACE \"%BINDIR%\" \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\" _text \"\${_text}\")
  file(WRITE \"${_entry}\" \"\${_text}\")
")
install(FILES ${_entry} DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/manifest/icons/vyk-zelt.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps RENAME ${VYK_APP_ID}.svg)
