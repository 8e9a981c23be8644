# cpack -G DEB (in build/): a Debian package of the same install, for /usr.
# The shared libraries the programs use become dependencies through
# dpkg-shlibdeps (dpkg-dev); the tools the SDK drives are named here.
set(MIPSBOARD_PACKAGE_MAINTAINER "MIPS board suite maintainers <maintainers@mipsboard.invalid>"
    CACHE STRING "Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME mipsboard)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "simulator and SDK for a small MIPS-I board")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "boardsim is a fast deterministic simulator of a 32-bit little-endian MIPS-I
board with LED, GPIO, timer, UART and character-display devices, with a GDB
stub, profile and trace. With it come the board's C library (newlib), its
soft-float runtime, the board runtime and link layout, and the CMake package
MipsBoard for building and testing board programs with Debian's mipsel cross
compiler; also the host tools usblink, flopbench and console demonstrations.")
set(CPACK_PACKAGE_CONTACT ${MIPSBOARD_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
string(JOIN ", " CPACK_DEBIAN_PACKAGE_DEPENDS
  "gcc-mipsel-linux-gnu (>= 4:12)" "g++-mipsel-linux-gnu (>= 4:12)" binutils-mipsel-linux-gnu
  "cmake (>= 3.25)" "make | ninja-build" python3)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "gdb-multiarch")
# genhtml and lcov for the coverage target of the CMake package.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "lcov")
# The install runs with the prefix /usr under a staging DESTDIR, so that the
# udev rule goes to udev's own directory (cmake/Install.cmake).
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_SET_DESTDIR ON)
include(CPack)
