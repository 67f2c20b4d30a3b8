# SPDX-License-Identifier: MIT
# Runs as the package is made, once the install is staged: adds what Debian asks of a package's
# documents, the copyright file in its machine-readable form, which takes the licence's place,
# and the changelog made from the release notes; with a Debian revision, the upstream changelog
# and one of the package's own.
set(doc "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/usr/share/doc/${CPACK_PACKAGE_NAME}")

file(READ "${CPACK_TOLVANE_LICENSE}" license)
string(REGEX REPLACE "\n$" "" license "${license}")
# Each line indented by one space, an empty one written as " .".
string(REGEX REPLACE "\n\n" "\n.\n" license "${license}")
string(REGEX REPLACE "\n" "\n " license "${license}")
file(WRITE "${doc}/copyright"
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
  "Upstream-Name: ${CPACK_PACKAGE_NAME}\n"
  "Source: ${CPACK_PACKAGE_HOMEPAGE_URL}\n\n"
  "Files: *\n"
  "Copyright: ${CPACK_PACKAGE_VENDOR}\n"
  "License: Expat\n ${license}\n")
file(REMOVE "${doc}/LICENSE")

file(COPY_FILE "${CPACK_TOLVANE_CHANGELOG}" "${doc}/changelog")
set(changelogs "${doc}/changelog")
if(CPACK_DEBIAN_PACKAGE_RELEASE)
  # Dated as the release's own entry is, the newest, so that every build of it makes the same
  # package.
  file(STRINGS "${CPACK_TOLVANE_CHANGELOG}" trailer REGEX "^ -- " LIMIT_COUNT 1)
  string(REGEX REPLACE "^ -- .*  " "" when "${trailer}")
  set(version "${CPACK_PACKAGE_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE}")
  file(WRITE "${doc}/changelog.Debian"
    "${CPACK_PACKAGE_NAME} (${version}) bookworm; urgency=medium\n\n"
    "  * Release ${CPACK_PACKAGE_VERSION}, packaged by the project: its changes are in\n"
    "    changelog.gz.\n\n"
    " -- ${CPACK_PACKAGE_CONTACT}  ${when}\n")
  list(APPEND changelogs "${doc}/changelog.Debian")
endif()
foreach(changelog IN LISTS changelogs)
  execute_process(COMMAND gzip -9n "${changelog}" COMMAND_ERROR_IS_FATAL ANY)
endforeach()
