# SPDX-License-Identifier: MIT
# `cpack -G DEB` in the build folder (or the `package` target) builds
# karumia_<version>_<arch>.deb for Debian 12. Library dependencies come from
# dpkg-shlibdeps (the picture libraries, LibRaw and lcms2 among them: libheif1 brings
# its H.265 and AV1 decoders, libjxl0.7 reads JPEG XL); the X platform plugin,
# Qt's Japanese texts and a Japanese
# P-Gothic are named here because no library links them.
# Installing builds nothing: `cmake --build` first, then install or package.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME karumia)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "${KARUMIA_MAINTAINER_NAME}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "picture browser with a full-screen slideshow (かるみあ)")
# Lines of at most 80 characters, as Debian's control files want them.
set(CPACK_PACKAGE_DESCRIPTION "Shows a folder's pictures as thumbnails with a preview, shows one over
the whole screen, and plays them all as a full-screen slideshow with a
card-flip transition and background music from an audio CD, an MP3 or a WAV
file. The user interface is Japanese.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${KARUMIA_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${KARUMIA_HOMEPAGE}")
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "qt6-qpa-plugins, qt6-translations-l10n, fonts-ipafont-gothic | fonts-noto-cjk")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-image-formats-plugins")
include(CPack)
