# What `cmake --install` puts where, relative to the install prefix (DESTDIR is
# honoured as CMake always does): the program, its desktop entry, its icon in the
# hicolor theme at every size res/ makes, the AppStream metainfo file and the
# manual page.
include(GNUInstallDirs)

set(VELMORA_ICON_SIZES 16 24 32 48 64 128 256)
set(VELMORA_METAINFO_ID org.velmora.velmora)

install(TARGETS velmora RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/res/velmora.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
foreach(size IN LISTS VELMORA_ICON_SIZES)
  install(FILES ${PROJECT_SOURCE_DIR}/res/icon-${size}.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps RENAME velmora.png)
endforeach()
configure_file(${PROJECT_SOURCE_DIR}/res/velmora.metainfo.xml.in
  ${PROJECT_BINARY_DIR}/${VELMORA_METAINFO_ID}.metainfo.xml @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/${VELMORA_METAINFO_ID}.metainfo.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
configure_file(${PROJECT_SOURCE_DIR}/res/velmora.1.in ${PROJECT_BINARY_DIR}/velmora.1 @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/velmora.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
