# SPDX-License-Identifier: GPL-3.0-or-later
# What `cmake --install` puts where, and the Debian package that `cpack -G DEB` makes of it.
# The desktop entry, icon and metadata are installed by data/CMakeLists.txt.
include(GNUInstallDirs)

foreach(program brindlecast brindlecast-settings quorrad-sim brindlecast-cli)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()

# One manual page per program, docs/man/NAME.1 for each program that is built, and the
# package's changelog: installed compressed with gzip -9n (no name, no time stamp, so the
# same page always gives the same bytes), as distributions ship them; man reads them so.
find_program(GZIP gzip REQUIRED)
set(gzipped_dir ${PROJECT_BINARY_DIR}/gzipped)
set(gzipped)
function(brindlecast_gzip source output)
  add_custom_command(OUTPUT ${output}
    COMMAND sh -c "\"$0\" -9n -c \"$1\" > \"$2\"" ${GZIP} ${source} ${output}
    DEPENDS ${source}
    COMMENT "Compressing ${source}"
    VERBATIM)
endfunction()
foreach(program brindlecast brindlecast-settings quorrad-sim brindlecast-cli)
  set(page ${PROJECT_SOURCE_DIR}/docs/man/${program}.1)
  if(TARGET ${program} AND EXISTS ${page})
    brindlecast_gzip(${page} ${gzipped_dir}/${program}.1.gz)
    list(APPEND gzipped ${gzipped_dir}/${program}.1.gz)
    install(FILES ${gzipped_dir}/${program}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endif()
endforeach()
brindlecast_gzip(${PROJECT_SOURCE_DIR}/data/debian/changelog ${gzipped_dir}/changelog.gz)
list(APPEND gzipped ${gzipped_dir}/changelog.gz)
add_custom_target(gzipped_docs ALL DEPENDS ${gzipped})
file(MAKE_DIRECTORY ${gzipped_dir})

# The licence in the machine-readable form Debian reads, and the changelog, where a
# distribution looks for them.
install(FILES ${PROJECT_SOURCE_DIR}/data/debian/copyright ${gzipped_dir}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_PACKAGE_NAME brindlecast)
set(CPACK_PACKAGE_VENDOR "Velmarch")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop console for administering Half-Life game servers")
# Lines of at most 80 characters, as Debian's tools want them.
set(CPACK_PACKAGE_DESCRIPTION
    "Brindlecast keeps one TCP connection to the quorrad daemon on a game server's\n\
side and lets the operator watch the server, its players and its text, kick\n\
and ban players, change maps, run votes, start and stop the server, say lines\n\
and run commands.\n\
The package also holds the settings tool brindlecast-settings, the\n\
command-line client brindlecast-cli and the reference daemon quorrad-sim.")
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
