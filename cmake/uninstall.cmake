# SPDX-License-Identifier: MIT
# Removes every file that the last install into this build's prefix put in place.
if(NOT EXISTS "install_manifest.txt")
  message(FATAL_ERROR "Nothing to uninstall: no install_manifest.txt in this build folder")
endif()
file(STRINGS "install_manifest.txt" installed)
foreach(file IN LISTS installed)
  message(STATUS "Removing: ${file}")
  file(REMOVE "${file}")
endforeach()
