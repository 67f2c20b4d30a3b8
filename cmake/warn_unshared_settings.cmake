# SPDX-License-Identifier: MIT
# Runs at install time: the clock keeps its settings beside the program, so a folder that only
# its owner may write, outside the installing user's own home, keeps no other user's settings.
set(folder "${CMAKE_INSTALL_PREFIX}/${TOLVANE_BINDIR}")
file(REAL_PATH "$ENV{DESTDIR}${folder}" installed)
file(REAL_PATH "$ENV{HOME}" home)
execute_process(COMMAND stat -c %A "${installed}" OUTPUT_VARIABLE mode
  OUTPUT_STRIP_TRAILING_WHITESPACE)
string(SUBSTRING "${mode}" 8 1 others_write)
string(FIND "${installed}/" "${home}/" in_home)
if(NOT others_write STREQUAL "w" AND NOT in_home EQUAL 0)
  message(WARNING "The clock keeps its settings beside the program, in ${folder}: only users "
    "who may write that folder get their settings saved. Install it into a folder of each "
    "user's own (the default prefix, ~/.local) for everyone's settings to be kept.")
endif()
