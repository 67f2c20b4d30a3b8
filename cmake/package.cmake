# SPDX-License-Identifier: MIT
# A Debian package of the clock, installed as a distribution installs it, into /usr:
#   cmake -S . -B build-package && cmake --build build-package --target package
# makes tolvane_VERSION_ARCH.deb, which `apt install ./tolvane_*.deb` installs. Each user's
# settings then live in their own configuration folder; nothing is shipped under /etc. It is
# a native package, made by the project from its own tree, unless a Debian revision is given
# (-DCPACK_DEBIAN_PACKAGE_RELEASE=N), which makes it version TOLVANE_VERSION-N.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tolvane)
set(CPACK_PACKAGE_VENDOR "The Tolvane developers")
set(CPACK_PACKAGE_VERSION ${TOLVANE_VERSION})
set(CPACK_PACKAGE_CONTACT "${TOLVANE_MAINTAINER}")
set(CPACK_PACKAGE_HOMEPAGE_URL https://github.com/tolvane/tolvane)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "analogue desktop clock that chimes at the times you set")
set(CPACK_PACKAGE_DESCRIPTION "Tolvane opens one window: a strip of settings, an analogue clock
face whose hands follow the local time second by second, and a button that
plays the chime three times. While its chimes are on, it sounds a short
880 Hz chime at a daily start time and every so many minutes after it, up to
an end time, every day, through the desktop's sound server.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION x11)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries the program links, as dpkg-shlibdeps finds them (CPack needs dpkg-dev and file
# for it), and the font that stands in for Helvetica, which no library names.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS fonts-urw-base35)
# The clock cannot start without a sound server, which a bare window manager's desktop lacks.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "pipewire-pulse | pulseaudio")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS pavucontrol)
# Installed with DESTDIR, as a distribution's build does, so that the launcher names the program
# by its path as installed, not as staged.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/package_docs.cmake)
set(CPACK_TOLVANE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_TOLVANE_CHANGELOG ${TOLVANE_CHANGELOG})
include(CPack)
