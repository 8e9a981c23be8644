# cmake --install build --prefix DIR: the suite as an SDK under DIR.
#
#   bin/                        boardsim, usblink and the other host programs,
#                               named board-flopbench, board-raytrace, ...
#   lib/mipsboard/sysroot/      newlib and C++ library headers, libc.a, libm.a,
#                               libgcc_board.a, libstdc++.a, libsupc++.a, libgcc_eh.a
#   lib/mipsboard/runtime/      libboard_runtime.a, its headers in include/, board.ld
#   share/mipsboard/src/runtime/  the runtime's sources, for the debugger
#   lib/mipsboard/board_check.py  the runner behind board_add_test()
#   lib/cmake/MipsBoard/        find_package(MipsBoard), board-toolchain.cmake
#   share/man/man1/             a manual page for every program in bin/
#   share/doc/mipsboard/        the READMEs, sim/DESIGN.md, examples/hello-board and examples/board-pytest
#   lib/python3/dist-packages/  the Python module boardsim and its pytest plugin (sim/python/)
#   lib/udev/rules.d/           the usblink rule (/lib/udev/rules.d under /usr)
#   share/doc/<package>/        copyright and changelog of each Debian package
#
# Each rule names the Debian package it belongs to as its component
# (cmake/Package.cmake): simulator, sdk or tools; rules without one (the
# Python module's) belong to the simulator.
# Every path in the installed CMake files is relative to the files themselves.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)
include(${CMAKE_SOURCE_DIR}/packaging/Packaging.cmake)

set(MIPSBOARD_SDK_DIR lib/mipsboard)
set(mipsboard_cmake_dir lib/cmake/MipsBoard)

if(TARGET boardsim)
  install(TARGETS boardsim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT simulator)
endif()
if(TARGET boardsim_man)
  install(FILES ${CMAKE_BINARY_DIR}/man/boardsim.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT simulator)
endif()
# usblink keeps its name; the other host programs' names are common words,
# so installed they carry the prefix board-. Their manual pages are in packaging/man/.
set(host_programs usblink flopbench raytrace wordclock asciiballs randmean)
foreach(program IN LISTS host_programs)
  if(NOT TARGET ${program})
    continue()
  endif()
  set(installed board-${program})
  if(program STREQUAL "usblink")
    set(installed usblink)
  endif()
  install(PROGRAMS $<TARGET_FILE:${program}> DESTINATION ${CMAKE_INSTALL_BINDIR} RENAME ${installed} COMPONENT tools)
  mipsboard_manual_page(${installed} tools)
endforeach()

install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT sdk)
foreach(dir sim sim/panel sim/python sim/recording)
  install(FILES ${dir}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR}/${dir} COMPONENT simulator)
endforeach()
install(FILES sim/DESIGN.md DESTINATION ${CMAKE_INSTALL_DOCDIR}/sim COMPONENT simulator)
install(FILES sim/panel/panel.png sim/panel/panel-paused.png sim/panel/panel-ended.png
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/sim/panel COMPONENT simulator)
install(FILES board/runtime/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR}/board/runtime COMPONENT sdk)
install(DIRECTORY examples/hello-board examples/cxx-board examples/board-pytest
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples COMPONENT sdk)
foreach(dir host/flopbench host/usblink host/demos)
  install(FILES ${dir}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR}/${dir} COMPONENT tools)
endforeach()
install(FILES host/demos/raytrace.png DESTINATION ${CMAKE_INSTALL_DOCDIR}/host/demos COMPONENT tools)
mipsboard_package_documents(boardsim simulator)
mipsboard_package_documents(mipsboard-sdk sdk)
mipsboard_package_documents(mipsboard-tools tools)

# udev reads its rules from the directory udev.pc names (/lib/udev on Debian
# 12), which lies outside /usr: a package installed to /usr puts the rule
# there; any other prefix keeps it inside the prefix.
find_package(PkgConfig QUIET)
if(PKG_CONFIG_FOUND)
  pkg_get_variable(udev_dir udev udevdir)
endif()
if(NOT udev_dir)
  set(udev_dir /lib/udev)
endif()
set(MIPSBOARD_SYSTEM_UDEV_DIR ${udev_dir} CACHE PATH "udev's directory, for the usblink rule when installing to /usr")
install(CODE "
  if(CMAKE_INSTALL_PREFIX STREQUAL \"/usr\")
    set(rules_dir \"${MIPSBOARD_SYSTEM_UDEV_DIR}/rules.d\")
  else()
    set(rules_dir \"\${CMAKE_INSTALL_PREFIX}/lib/udev/rules.d\")
  endif()
  file(INSTALL DESTINATION \"\${rules_dir}\" TYPE FILE PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
       FILES \"${CMAKE_SOURCE_DIR}/host/usblink/70-usblink.rules\")" COMPONENT tools)

if(MIPSBOARD_BUILD_BOARD)
  install(DIRECTORY ${board_sysroot}/include DESTINATION ${MIPSBOARD_SDK_DIR}/sysroot COMPONENT sdk)
  install(FILES ${board_sysroot}/lib/libc.a ${board_sysroot}/lib/libm.a ${board_sysroot}/lib/libgcc_board.a
                ${board_sysroot}/lib/libstdc++.a ${board_sysroot}/lib/libsupc++.a ${board_sysroot}/lib/libgcc_eh.a
          DESTINATION ${MIPSBOARD_SDK_DIR}/sysroot/lib COMPONENT sdk)
  install(FILES ${BOARD_BINARY_DIR}/runtime/libboard_runtime.a board/runtime/board.ld
          DESTINATION ${MIPSBOARD_SDK_DIR}/runtime COMPONENT sdk)
  install(DIRECTORY board/runtime/include/ DESTINATION ${MIPSBOARD_SDK_DIR}/runtime/include COMPONENT sdk)
  # The sources the runtime library's debug information names (board/runtime/CMakeLists.txt).
  install(DIRECTORY board/runtime/ DESTINATION ${MIPSBOARD_RUNTIME_SOURCE_DIR} COMPONENT sdk
          FILES_MATCHING PATTERN "*.cpp" PATTERN "*.S" PATTERN "*.h" PATTERN "board.ld"
          PATTERN "tests" EXCLUDE PATTERN "cxxsupport.cpp" EXCLUDE)
  install(PROGRAMS tests/tools/board_check.py DESTINATION ${MIPSBOARD_SDK_DIR} COMPONENT sdk)

  configure_file(cmake/board-layout.cmake.in ${CMAKE_BINARY_DIR}/sdk/board-layout.cmake @ONLY)
  write_basic_package_version_file(${CMAKE_BINARY_DIR}/sdk/MipsBoardConfigVersion.cmake
    VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion ARCH_INDEPENDENT)
  install(FILES cmake/MipsBoardConfig.cmake cmake/BoardProgram.cmake cmake/BoardCoverage.cmake
                cmake/board-toolchain.cmake cmake/listing.cmake toolchain/board-flags.txt
                ${CMAKE_BINARY_DIR}/sdk/board-layout.cmake ${CMAKE_BINARY_DIR}/sdk/MipsBoardConfigVersion.cmake
          DESTINATION ${mipsboard_cmake_dir} COMPONENT sdk)
endif()
