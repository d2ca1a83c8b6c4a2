# The Debian package: `cpack -G DEB` in the build folder makes
# olven-pak-viewer_VERSION_ARCH.deb of what `cmake --install` puts below /usr.
# Library dependencies are read from the binaries (dpkg-shlibdeps).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME olven-pak-viewer)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The Olven developers")
set(CPACK_PACKAGE_CONTACT "${OLVEN_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "viewer and extractor of the game's PAK volumes")
set(CPACK_PACKAGE_DESCRIPTION
    "The desktop viewer olven-pak-viewer shows the directory tree and the entries\n"
    "of a .pak volume with their sizes, flags, attributes and time stamps, and\n"
    "extracts all of it, one directory or a selection below a folder, never\n"
    "writing outside it. The command-line tool olvenpak lists, describes, tests,\n"
    "extracts and mounts volumes in scripts and on headless machines.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${OLVEN_HOMEPAGE}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(olven_recommends)
get_target_property(olven_cli_libraries olvenpak_cli LINK_LIBRARIES)
if("PkgConfig::FUSE3" IN_LIST olven_cli_libraries)
  # Users mount and unmount with its fusermount3; without it only root mounts.
  list(APPEND olven_recommends fuse3)
endif()
if(TARGET olven-pak-viewer)
  # Qt loads its window-system plugins at run time; no binary links them.
  set(CPACK_DEBIAN_PACKAGE_DEPENDS qt6-qpa-plugins)
  # The preview plays sounds through Qt Multimedia's GStreamer back end, which
  # loads the elements it needs (WAV, Ogg and Vorbis among them) at run time.
  string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS ", gstreamer1.0-plugins-base, gstreamer1.0-plugins-good")
  # The preview reads DDS, TGA, TIFF, WebP and more through these plugins.
  list(APPEND olven_recommends qt6-image-formats-plugins)
endif()
list(JOIN olven_recommends ", " CPACK_DEBIAN_PACKAGE_RECOMMENDS)
include(CPack)
