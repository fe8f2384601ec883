# Torvane installed as a desktop application: the executable, its desktop
# entry, its icon in the hicolor theme and its AppStream metadata; nothing
# else (the headless bridge and the benchmarks are tools). `cpack` turns the
# same installation into a Debian package.
include(GNUInstallDirs)

set(TORVANE_PACKAGING_DIR ${CMAKE_SOURCE_DIR}/packaging)
set(TORVANE_PACKAGING_BINARY_DIR ${CMAKE_BINARY_DIR}/packaging)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# The version has one home, the compiled configuration.
file(STRINGS ${CMAKE_SOURCE_DIR}/src/shell/config.hpp TORVANE_VERSION_LINE
     REGEX "kVersion = \"[0-9.]+\"")
string(REGEX MATCH "[0-9]+\\.[0-9]+\\.[0-9]+" TORVANE_VERSION "${TORVANE_VERSION_LINE}")
if(NOT TORVANE_VERSION)
  message(FATAL_ERROR "no kVersion in src/shell/config.hpp")
endif()

# The first step of every installation notes which of the folders it writes
# into (listed below, beside each install) and which of their parents do not
# exist yet: packaging/uninstall.sh removes those again, once empty, and no
# folder that was there before. The note sits beside CMake's manifest.
set(TORVANE_INSTALL_FOLDERS)
set(torvane_note_folders ${TORVANE_PACKAGING_BINARY_DIR}/note_new_folders.cmake)
install(SCRIPT ${torvane_note_folders})

install(TARGETS torvane_app RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
list(APPEND TORVANE_INSTALL_FOLDERS ${CMAKE_INSTALL_BINDIR})
# Every run's reaper, which the app looks for at ../libexec/torvane/ from
# its own executable.
install(TARGETS torvane-reaper RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/torvane)
list(APPEND TORVANE_INSTALL_FOLDERS ${CMAKE_INSTALL_LIBEXECDIR}/torvane)

configure_file(${TORVANE_PACKAGING_DIR}/desktop_entry.cmake.in
               ${TORVANE_PACKAGING_BINARY_DIR}/desktop_entry.cmake @ONLY)
install(SCRIPT ${TORVANE_PACKAGING_BINARY_DIR}/desktop_entry.cmake)
list(APPEND TORVANE_INSTALL_FOLDERS ${CMAKE_INSTALL_DATADIR}/applications)

install(FILES ${TORVANE_PACKAGING_DIR}/dev.torvane.app.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
list(APPEND TORVANE_INSTALL_FOLDERS ${CMAKE_INSTALL_DATADIR}/metainfo)

# The icon is the page icon's artwork: the SVG as it is, and PNGs drawn from
# it at the theme's usual sizes.
set(TORVANE_ICON_SVG ${CMAKE_SOURCE_DIR}/ui/public/favicon.svg)
set(TORVANE_ICON_SIZES 16 32 48 64 128 256 512)
find_program(RSVG_CONVERT rsvg-convert REQUIRED)
set(icon_pngs)
foreach(size IN LISTS TORVANE_ICON_SIZES)
  set(png ${TORVANE_PACKAGING_BINARY_DIR}/icons/${size}/dev.torvane.app.png)
  add_custom_command(
    OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${TORVANE_PACKAGING_BINARY_DIR}/icons/${size}
    COMMAND ${RSVG_CONVERT} --width ${size} --height ${size} --output ${png} ${TORVANE_ICON_SVG}
    DEPENDS ${TORVANE_ICON_SVG}
    COMMENT "Drawing the ${size} px icon"
    VERBATIM)
  list(APPEND icon_pngs ${png})
  install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
  list(APPEND TORVANE_INSTALL_FOLDERS ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
endforeach()
install(FILES ${TORVANE_ICON_SVG} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
        RENAME dev.torvane.app.svg)
list(APPEND TORVANE_INSTALL_FOLDERS ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

# The manual page, compressed as Debian policy asks (no time stamp in the
# header); the version comes from the compiled configuration.
find_program(GZIP_PROGRAM gzip REQUIRED)
configure_file(${TORVANE_PACKAGING_DIR}/torvane.1.in ${TORVANE_PACKAGING_BINARY_DIR}/man/torvane.1 @ONLY)
set(torvane_manual ${TORVANE_PACKAGING_BINARY_DIR}/man/torvane.1.gz)
add_custom_command(
  OUTPUT ${torvane_manual}
  COMMAND ${GZIP_PROGRAM} -9 -n -k -f ${TORVANE_PACKAGING_BINARY_DIR}/man/torvane.1
  DEPENDS ${TORVANE_PACKAGING_BINARY_DIR}/man/torvane.1
  VERBATIM)
install(FILES ${torvane_manual} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
list(APPEND TORVANE_INSTALL_FOLDERS ${CMAKE_INSTALL_MANDIR}/man1)

# What a Debian package must carry besides: the copyright and the changelog,
# compressed as Debian policy asks (no time stamp in the header). Kept out of
# `cmake --install`; only the package's staging installs this component.
set(debian_changelog ${TORVANE_PACKAGING_BINARY_DIR}/changelog.gz)
add_custom_command(
  OUTPUT ${debian_changelog}
  COMMAND ${CMAKE_COMMAND} -E copy ${TORVANE_PACKAGING_DIR}/debian/changelog ${TORVANE_PACKAGING_BINARY_DIR}/changelog
  COMMAND ${GZIP_PROGRAM} -9 -n -f ${TORVANE_PACKAGING_BINARY_DIR}/changelog
  DEPENDS ${TORVANE_PACKAGING_DIR}/debian/changelog
  VERBATIM)
# Everything an installation takes: the package's build folder builds this
# target only.
add_custom_target(torvane_install_files ALL DEPENDS ${icon_pngs} ${torvane_manual} ${debian_changelog})
add_dependencies(torvane_install_files torvane_app torvane-reaper)
install(FILES ${TORVANE_PACKAGING_DIR}/debian/copyright ${debian_changelog}
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/torvane COMPONENT debian EXCLUDE_FROM_ALL)

set(TORVANE_INSTALL_FOLDERS_NOTE ${CMAKE_BINARY_DIR}/install_folders.txt)
configure_file(${TORVANE_PACKAGING_DIR}/note_new_folders.cmake.in ${torvane_note_folders} @ONLY)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME torvane)
set(CPACK_PACKAGE_VERSION ${TORVANE_VERSION})
set(CPACK_PACKAGE_CONTACT "The Torvane developers <packages@torvane.dev>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "local developer command center")
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "Torvane is a desktop command center for the projects on your machine."
  "It detects what each registered project folder is built with and"
  "proposes the everyday commands as actions (dev server, build, test, lint,"
  "migrate, deploy, pull). Every run is checked and confirmed in a review,"
  "runs in its own process group, is watched live and is classified when"
  "it ends.")
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# With DESTDIR staging CPack installs under this prefix.
set(CPACK_INSTALL_PREFIX /usr)
# The desktop entry is written with the final prefix, not the staging folder.
set(CPACK_SET_DESTDIR ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};torvane;ALL;/;${CMAKE_BINARY_DIR};torvane;debian;/")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries come from the executable itself; the programs it calls are
# the ones the README lists.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "git, lsof, procps, xdg-utils")
include(CPack)
