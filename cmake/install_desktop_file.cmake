# SPDX-License-Identifier: MIT
# Runs at install time, when the prefix is known: writes the launcher with the installed
# program's full path, so that it starts from the menu whatever the user's PATH.
set(program "${CMAKE_INSTALL_PREFIX}/${TOLVANE_BINDIR}/tolvane")
string(REGEX REPLACE "([\"`$\\\\])" "\\\\\\1" quoted "${program}")
set(TOLVANE_EXEC "\"${quoted}\"")
set(launcher "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${TOLVANE_DATADIR}/applications/${TOLVANE_APP_ID}.desktop")
message(STATUS "Installing: ${launcher}")
# Readable by all whatever the umask of the install, as an installed file is.
configure_file("${TOLVANE_DESKTOP_TEMPLATE}" "${launcher}" @ONLY
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
# CMake's manifest names each file without DESTDIR.
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${CMAKE_INSTALL_PREFIX}/${TOLVANE_DATADIR}/applications/${TOLVANE_APP_ID}.desktop")
