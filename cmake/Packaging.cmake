# `cpack -G DEB` in the build folder makes a Debian package of what
# `cmake --install` puts in place: the VST3 in /usr/lib/vst3, the LV2 bundle
# in /usr/lib/lv2, the standalone application (tessaray-vorl) and vorl-render
# in /usr/bin, with the application's desktop entry, icons and AppStream
# metadata under /usr/share and vorl-render's manual page.
set(CPACK_PACKAGE_NAME "tessaray-vorl")
set(CPACK_PACKAGE_VENDOR "Tessaray")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Tessaray VORL: beat-synced capture loop effect")
set(CPACK_PACKAGE_CONTACT "plugins@tessaray.com")
set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")

set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Tessaray <plugins@tessaray.com>")
set(CPACK_DEBIAN_PACKAGE_SECTION "sound")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://tessaray.com")
# The standalone opens libjack when it starts (dpkg-shlibdeps cannot see it);
# without it the application offers ALSA only.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "libjack-jackd2-0 | libjack-0.125")
# JUCE opens the X11 libraries at run time too: without libX11 and libXext
# the application has no window; the others it uses where they are.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libx11-6, libxext6")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "libxcursor1, libxinerama1, libxrandr2, libxrender1")
# tessaray-vorl_0.6.0_amd64.deb, as Debian names its packages.
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)

# The runtime dependencies come from dpkg-shlibdeps (package dpkg-dev); without
# it the package still builds, only without a Depends line.
find_program(VORL_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(VORL_DPKG_SHLIBDEPS)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
endif()

include(CPack)
