# The install (cmake --install) and the Debian package (cpack -G DEB).
#   bin/tavos, bin/tavos-index                  the server and the dictionary tool
#   lib/tavos/libtavos-tray.so                  the tray module (where Qt 6 was found)
#   share/tavos/sample/                         the sample dictionary
#   share/tavos/autostart/tavos.desktop         an autostart entry, to copy to ~/.config/autostart/
#   share/applications/tavos.desktop            the menu entry
#   share/metainfo/io.github.tavos.tavos.metainfo.xml   what software centres show
#   share/icons/hicolor/*/apps/tavos.{png,svg}  the green star
#   share/man/man1/tavos.1.gz, tavos-index.1.gz the manuals
#   share/doc/tavos/copyright, changelog.gz     the licence and the history
#   lib/systemd/user/tavos.service              the user service, without an icon
# Included after the programs are defined.
include(GNUInstallDirs)

# The program finds its module at $ORIGIN/../lib/tavos/, whatever the prefix: a fixed "lib", not the
# multiarch library directory.
set(TAVOS_MODULE_INSTALL_DIR lib/tavos)
set(TAVOS_SAMPLE_INSTALL_DIR ${CMAKE_INSTALL_DATADIR}/tavos/sample)

install(TARGETS tavos tavos-index RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET tavos-tray)
  install(TARGETS tavos-tray LIBRARY DESTINATION ${TAVOS_MODULE_INSTALL_DIR})
endif()
install(DIRECTORY data/sample/ DESTINATION ${TAVOS_SAMPLE_INSTALL_DIR})
install(FILES data/desktop/io.github.tavos.tavos.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES resources/icons/tavos.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
foreach(size 16 22 24 32 48 64 128 256)
  install(FILES resources/icons/tavos-${size}.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME tavos.png)
endforeach()
install(FILES data/debian/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The menu entry, the autostart entry and the unit name the installed program and sample by their
# full paths. Those are known only when the files are installed: cpack installs under a prefix of its
# own (/usr for the Debian package, whatever CMAKE_INSTALL_PREFIX says), and so may
# `cmake --install --prefix`. So each template is installed, then filled in where it lies.
install(CODE "set(tavos_templates \"${CMAKE_CURRENT_SOURCE_DIR}/data\")
set(tavos_bindir \"${CMAKE_INSTALL_BINDIR}\")
set(tavos_datadir \"${CMAKE_INSTALL_DATADIR}\")")
install(CODE [[
  foreach(dir bindir datadir)
    if(IS_ABSOLUTE "${tavos_${dir}}")
      set(${dir} "${tavos_${dir}}")
    else()
      set(${dir} "${CMAKE_INSTALL_PREFIX}/${tavos_${dir}}")
    endif()
  endforeach()
  set(TAVOS_BINARY "${bindir}/tavos")
  set(TAVOS_SAMPLE_DIR "${datadir}/tavos/sample")
  foreach(entry "tavos.desktop.in|${datadir}/applications|tavos.desktop"
                "tavos-autostart.desktop.in|${datadir}/tavos/autostart|tavos.desktop"
                "tavos.service.in|${CMAKE_INSTALL_PREFIX}/lib/systemd/user|tavos.service")
    string(REPLACE "|" ";" entry "${entry}")
    list(GET entry 0 template)
    list(GET entry 1 destination)
    list(GET entry 2 name)
    file(INSTALL "${tavos_templates}/desktop/${template}" DESTINATION "${destination}" RENAME "${name}")
    set(installed "$ENV{DESTDIR}${destination}/${name}")
    file(READ "${installed}" text)
    string(CONFIGURE "${text}" text @ONLY)
    file(WRITE "${installed}" "${text}")
  endforeach()
  # The package's answer to lintian; meaningless outside the distribution's own /usr.
  if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
    file(INSTALL "${tavos_templates}/debian/lintian-overrides" DESTINATION "${datadir}/lintian/overrides"
         RENAME tavos)
  endif()
]])

# The manuals and the changelog, compressed as Debian wants them where gzip is at hand.
find_program(GZIP_PROGRAM gzip)
set(generated ${CMAKE_BINARY_DIR}/install)
foreach(file doc/tavos.1 doc/tavos-index.1 data/debian/changelog)
  get_filename_component(name ${file} NAME)
  if(name MATCHES "\\.1$")
    set(destination ${CMAKE_INSTALL_MANDIR}/man1)
  else()
    set(destination ${CMAKE_INSTALL_DOCDIR})
  endif()
  if(GZIP_PROGRAM)
    add_custom_command(OUTPUT ${generated}/${name}.gz
                       COMMAND ${CMAKE_COMMAND} -E make_directory ${generated}
                       COMMAND ${GZIP_PROGRAM} -9 -n -c ${CMAKE_CURRENT_SOURCE_DIR}/${file} > ${generated}/${name}.gz
                       DEPENDS ${file} VERBATIM)
    list(APPEND compressed ${generated}/${name}.gz)
    install(FILES ${generated}/${name}.gz DESTINATION ${destination})
  else()
    install(FILES ${file} DESTINATION ${destination})
  endif()
endforeach()
if(compressed)
  add_custom_target(tavos_compressed_docs ALL DEPENDS ${compressed})
endif()

# The Debian package. It depends on what the programs need (worked out from the programs alone when
# dpkg-shlibdeps is at hand) and only recommends Qt: the server runs without it, just without icon.
set(CPACK_PACKAGE_NAME tavos)
set(CPACK_PACKAGE_VENDOR "tavos")
set(CPACK_PACKAGE_CONTACT "tavos developers <tavos@users.noreply.github.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "offline Esperanto-Russian dictionary served to your web browser")
# Lines of at most 80 characters, as Debian's control files want them.
set(CPACK_PACKAGE_DESCRIPTION "tavos serves an offline Esperanto-Russian dictionary over HTTP, by default on
port 9999 of every IPv4 interface, and answers searches with result pages that
your web browser shows. On a desktop it adds an icon to the tray (Qt 6).
tavos-index builds the word index of a dictionary and imports pages written
in UTF-8. A sample dictionary, a menu entry, an autostart entry and a systemd
user unit come with it.")
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libqt6widgets6, xdg-utils")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "qt6-wayland")
# What dpkg-shlibdeps finds for the programs on Debian 12, where it is not at hand.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= 2.34), libgcc-s1 (>= 3.0), libstdc++6 (>= 12)")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_CHECKSUM SHA256)
configure_file(cmake/package_config.cmake.in ${CMAKE_BINARY_DIR}/package_config.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/package_config.cmake)
include(CPack)
