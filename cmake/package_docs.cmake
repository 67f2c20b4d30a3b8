# SPDX-License-Identifier: MIT
# Runs as the package is made, once the install is staged: adds what Debian asks of a package's
# documents, the copyright file in its machine-readable form and the changelog of a native
# package, both from the project's own texts.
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

string(TIMESTAMP date "%a, %d %b %Y %H:%M:%S +0000" UTC)
file(WRITE "${doc}/changelog"
  "${CPACK_PACKAGE_NAME} (${CPACK_PACKAGE_VERSION}) unstable; urgency=medium\n\n"
  "  * Release ${CPACK_PACKAGE_VERSION}; its notes are in NEWS.md.\n\n"
  " -- ${CPACK_PACKAGE_CONTACT}  ${date}\n")
execute_process(COMMAND gzip -9n "${doc}/changelog" COMMAND_ERROR_IS_FATAL ANY)
