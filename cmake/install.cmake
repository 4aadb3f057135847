# The install (cmake --install) and the Debian package (cpack -G DEB).
#   bin/tavos                                   the program
#   lib/tavos/libtavos-tray.so                  the tray module (where Qt 6 was found)
#   share/tavos/sample/                         the sample dictionary
#   share/tavos/autostart/tavos.desktop         an autostart entry, to copy to ~/.config/autostart/
#   share/applications/tavos.desktop            the menu entry
#   share/icons/hicolor/*/apps/tavos.{png,svg}  the green star
#   share/man/man1/tavos.1.gz                   the manual
#   lib/systemd/user/tavos.service              the user service, without an icon
include(GNUInstallDirs)

# The program finds its module at $ORIGIN/../lib/tavos/, whatever the prefix: a fixed "lib", not the
# multiarch library directory.
set(TAVOS_MODULE_INSTALL_DIR lib/tavos)
set(TAVOS_SAMPLE_INSTALL_DIR ${CMAKE_INSTALL_DATADIR}/tavos/sample)

set(TAVOS_BINARY ${CMAKE_INSTALL_FULL_BINDIR}/tavos)
set(TAVOS_SAMPLE_DIR ${CMAKE_INSTALL_PREFIX}/${TAVOS_SAMPLE_INSTALL_DIR})
set(TAVOS_MODULE_DIR ${CMAKE_INSTALL_PREFIX}/${TAVOS_MODULE_INSTALL_DIR})
set(TAVOS_DESKTOP_FILE ${CMAKE_INSTALL_FULL_DATADIR}/applications/tavos.desktop)
set(TAVOS_AUTOSTART_FILE ${CMAKE_INSTALL_FULL_DATADIR}/tavos/autostart/tavos.desktop)
set(TAVOS_SERVICE_FILE ${CMAKE_INSTALL_PREFIX}/lib/systemd/user/tavos.service)
set(TAVOS_VERSION ${PROJECT_VERSION})

set(generated ${CMAKE_BINARY_DIR}/install)
configure_file(data/desktop/tavos.desktop.in ${generated}/tavos.desktop @ONLY)
configure_file(data/desktop/tavos-autostart.desktop.in ${generated}/autostart/tavos.desktop @ONLY)
configure_file(data/desktop/tavos.service.in ${generated}/tavos.service @ONLY)
configure_file(doc/tavos.1.in ${generated}/tavos.1 @ONLY)

install(TARGETS tavos RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET tavos-tray)
  install(TARGETS tavos-tray LIBRARY DESTINATION ${TAVOS_MODULE_INSTALL_DIR})
endif()
install(DIRECTORY data/sample/ DESTINATION ${TAVOS_SAMPLE_INSTALL_DIR})
install(FILES ${generated}/tavos.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${generated}/autostart/tavos.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/tavos/autostart)
install(FILES ${generated}/tavos.service DESTINATION lib/systemd/user)
install(FILES resources/icons/tavos.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
foreach(size 16 22 24 32 48 64 128 256)
  install(FILES resources/icons/tavos-${size}.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME tavos.png)
endforeach()

# The manual, compressed as Debian wants it where gzip is at hand.
find_program(GZIP_PROGRAM gzip)
if(GZIP_PROGRAM)
  add_custom_command(OUTPUT ${generated}/tavos.1.gz
                     COMMAND ${GZIP_PROGRAM} -9 -n -c ${generated}/tavos.1 > ${generated}/tavos.1.gz
                     DEPENDS ${generated}/tavos.1 VERBATIM)
  add_custom_target(tavos_manual ALL DEPENDS ${generated}/tavos.1.gz)
  install(FILES ${generated}/tavos.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
else()
  install(FILES ${generated}/tavos.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

# The Debian package. It depends on what the program needs (worked out from the program alone when
# dpkg-shlibdeps is at hand) and only recommends Qt: the program runs without it, just without icon.
set(CPACK_PACKAGE_NAME tavos)
set(CPACK_PACKAGE_VENDOR "tavos")
set(CPACK_PACKAGE_CONTACT "tavos developers <tavos@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "offline Esperanto-Russian dictionary served to your web browser")
set(CPACK_PACKAGE_DESCRIPTION "tavos serves an offline Esperanto-Russian dictionary over HTTP on
localhost and answers searches with result pages, with an icon in the desktop's tray (Qt 6) where
there is one. A sample dictionary, a menu entry, an autostart entry and a systemd user unit come
with it.")
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libqt6widgets6, xdg-utils")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "qt6-wayland")
# What dpkg-shlibdeps finds for the program on Debian 12, where it is not at hand.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= 2.34), libgcc-s1 (>= 3.0), libstdc++6 (>= 5)")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CHECKSUM SHA256)
configure_file(cmake/package_config.cmake.in ${CMAKE_BINARY_DIR}/package_config.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/package_config.cmake)
include(CPack)
