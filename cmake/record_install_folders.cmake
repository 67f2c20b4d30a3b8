# SPDX-License-Identifier: MIT
# Runs at install time, before anything is installed: adds each folder of TOLVANE_INSTALL_FOLDERS
# that does not exist yet, and each missing folder above it, to the build's record of the
# folders its installs made. As in CMake's own manifest, the record leaves DESTDIR out.
set(record "${TOLVANE_BUILD_DIR}/install_folders.txt")
# CPack stages the package's install in the build folder, and CMake's manifest then names its
# files as installed in /usr, where nothing of this build was installed: there is nothing to
# uninstall until the next install.
set(package_note "${TOLVANE_BUILD_DIR}/install_manifest_is_a_package.txt")
if("$ENV{DESTDIR}" MATCHES "/_CPack_Packages/")
  file(WRITE "${package_note}" "")
  return()
endif()
file(REMOVE "${package_note}")
set(made "")
if(EXISTS "${record}")
  file(STRINGS "${record}" made)
endif()
foreach(folder IN LISTS TOLVANE_INSTALL_FOLDERS)
  if(NOT IS_ABSOLUTE "${folder}")
    set(folder "${CMAKE_INSTALL_PREFIX}/${folder}")
  endif()
  while(NOT EXISTS "$ENV{DESTDIR}${folder}" AND NOT folder STREQUAL "/")
    list(APPEND made "${folder}")
    get_filename_component(folder "${folder}" DIRECTORY)
  endwhile()
endforeach()
if(made)
  list(REMOVE_DUPLICATES made)
  list(JOIN made "\n" lines)
  file(WRITE "${record}" "${lines}\n")
endif()
