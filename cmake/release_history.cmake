# SPDX-License-Identifier: MIT
# What the release notes (NEWS.md) tell a distribution, for the version of this build: the day
# it was released (TOLVANE_RELEASE_DATE), AppStream's <release> elements
# (TOLVANE_METAINFO_RELEASES) and a Debian changelog with every release (TOLVANE_CHANGELOG, a
# file). An unreleased version is dated from SOURCE_DATE_EPOCH where it is set, as
# reproducible builds ask, and else from the day of the build.
set(news "${PROJECT_SOURCE_DIR}/NEWS.md")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${news}")
string(TIMESTAMP today "%Y-%m-%d" UTC)

function(release_notes form output)
  execute_process(
    COMMAND awk -f "${PROJECT_SOURCE_DIR}/cmake/release_notes.awk" -v "form=${form}"
      -v "version=${TOLVANE_VERSION}" -v "today=${today}" -v "name=${PROJECT_NAME}"
      -v "maintainer=${TOLVANE_MAINTAINER}" "${news}"
    OUTPUT_VARIABLE text COMMAND_ERROR_IS_FATAL ANY)
  set(${output} "${text}" PARENT_SCOPE)
endfunction()

release_notes(date TOLVANE_RELEASE_DATE)
string(STRIP "${TOLVANE_RELEASE_DATE}" TOLVANE_RELEASE_DATE)
release_notes(releases TOLVANE_METAINFO_RELEASES)
string(STRIP "${TOLVANE_METAINFO_RELEASES}" TOLVANE_METAINFO_RELEASES)
release_notes(changelog changelog)
set(TOLVANE_CHANGELOG "${CMAKE_BINARY_DIR}/changelog")
file(WRITE "${TOLVANE_CHANGELOG}" "${changelog}")
