# SPDX-License-Identifier: GPL-3.0-or-later
# What `cmake --install` puts where, and the Debian package that `cpack -G DEB` makes of it.
# The desktop entry, icon and metadata are installed by data/CMakeLists.txt.
include(GNUInstallDirs)

foreach(program brindlecast brindlecast-settings quorrad-sim brindlecast-cli)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()

# One manual page per program; docs/man/NAME.1 for each program that is built.
foreach(program brindlecast brindlecast-settings quorrad-sim brindlecast-cli)
  set(page ${PROJECT_SOURCE_DIR}/docs/man/${program}.1)
  if(TARGET ${program} AND EXISTS ${page})
    install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endif()
endforeach()

set(CPACK_PACKAGE_NAME brindlecast)
set(CPACK_PACKAGE_VENDOR "Velmarch")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop console for administering Half-Life game servers")
set(CPACK_PACKAGE_DESCRIPTION
    "Brindlecast keeps one TCP connection to the quorrad daemon on a game server's side and\n\
lets the operator watch the server, its players and its text, kick and ban players,\n\
change maps, run votes, start and stop the server, say lines and run commands.\n\
The package also holds the settings tool brindlecast-settings and the reference\n\
daemon quorrad-sim.")
set(CPACK_PACKAGE_CONTACT "Velmarch <brindlecast@velmarch.org>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://velmarch.org/brindlecast")
# The dependencies are the Debian packages of the shared libraries the programs link, as
# dpkg-shlibdeps finds them (Qt's platform plugins come with libqt6gui6).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
