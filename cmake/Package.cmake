# cpack -G DEB (in build/): three Debian packages of the same install, for /usr:
#
#   boardsim         the simulator, its Python module and manual page: runs a
#                    board image on its own
#   mipsboard-sdk    the sysroot, the runtime and its sources, the CMake package
#                    and examples; depends on boardsim and Debian's cross compiler
#   mipsboard-tools  the host programs: usblink and the board-* demonstrations
#
# Each install() rule names its package's component (simulator, sdk, tools;
# rules that name none belong to the simulator). The shared libraries the
# programs use become dependencies through dpkg-shlibdeps (dpkg-dev); the
# programs are stripped, their symbols going to -dbgsym packages (.ddeb).
# The maintainer is one setting, for the control files and the changelogs.
set(MIPSBOARD_PACKAGE_MAINTAINER "MIPS board suite maintainers <maintainers@mipsboard.invalid>"
    CACHE STRING "Maintainer of the Debian packages: Name <address>")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME mipsboard)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${MIPSBOARD_PACKAGE_MAINTAINER})
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL simulator sdk tools)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)

set(CPACK_DEBIAN_SIMULATOR_PACKAGE_NAME boardsim)
set(CPACK_DEBIAN_SIMULATOR_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_SIMULATOR_PACKAGE_DEPENDS python3)
set(CPACK_DEBIAN_SIMULATOR_PACKAGE_SUGGESTS "gdb-multiarch, lcov")
set(CPACK_COMPONENT_SIMULATOR_DESCRIPTION "simulator of a small MIPS-I board
boardsim is a fast deterministic simulator of a 32-bit little-endian MIPS-I
board with LED, GPIO, timer, UART and character-display devices: an
interpreter and a block translator, a GDB stub with reverse execution, a
front panel in the browser, profiles, traces, saved states and recordings.
The Python module boardsim drives it from Python and pytest.")

set(CPACK_DEBIAN_SDK_PACKAGE_NAME mipsboard-sdk)
set(CPACK_DEBIAN_SDK_PACKAGE_SECTION devel)
# Not "all": lintian refuses objects (the board's MIPS archives) in an
# architecture-independent package.
string(JOIN ", " CPACK_DEBIAN_SDK_PACKAGE_DEPENDS
  "boardsim (= ${PROJECT_VERSION})" "gcc-mipsel-linux-gnu (>= 4:12)" "g++-mipsel-linux-gnu (>= 4:12)"
  binutils-mipsel-linux-gnu "cmake (>= 3.25)" "make | ninja-build" python3)
set(CPACK_DEBIAN_SDK_PACKAGE_RECOMMENDS gdb-multiarch)
set(CPACK_COMPONENT_SDK_DESCRIPTION "SDK for programs of a small MIPS-I board
The board's C library (newlib), C++ library (libstdc++ with exceptions and
RTTI), soft-float runtime, board runtime and link layout, and the CMake
package MipsBoard, which builds board programs with Debian's mipsel cross
compiler and tests them on boardsim.")

set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME mipsboard-tools)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION electronics)
set(CPACK_COMPONENT_TOOLS_DESCRIPTION "host tools of a small MIPS-I board
usblink tests the board's USB link and reads out its flash memory;
board-flopbench measures floating-point kernels; board-raytrace,
board-wordclock, board-asciiballs and board-randmean are console
demonstrations.")

# The install runs with the prefix /usr under a staging DESTDIR, so that the
# udev rule goes to udev's own directory (cmake/Install.cmake).
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_SET_DESTDIR ON)
include(CPack)
