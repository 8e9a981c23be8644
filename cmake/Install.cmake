# cmake --install build --prefix DIR: the suite as an SDK under DIR.
#
#   bin/                        boardsim and the host programs
#   lib/mipsboard/sysroot/      newlib and C++ library headers, libc.a, libm.a,
#                               libgcc_board.a, libstdc++.a, libsupc++.a, libgcc_eh.a
#   lib/mipsboard/runtime/      libboard_runtime.a, its headers in include/, board.ld
#   share/mipsboard/src/runtime/  the runtime's sources, for the debugger
#   lib/mipsboard/board_check.py  the runner behind board_add_test()
#   lib/cmake/MipsBoard/        find_package(MipsBoard), board-toolchain.cmake
#   share/man/man1/boardsim.1.gz
#   share/doc/mipsboard/        the READMEs, sim/DESIGN.md, examples/hello-board and examples/board-pytest
#   lib/python3/dist-packages/  the Python module boardsim and its pytest plugin (sim/python/)
#   lib/udev/rules.d/           the usblink rule (/lib/udev/rules.d under /usr)
#
# Every path in the installed CMake files is relative to the files themselves.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(MIPSBOARD_SDK_DIR lib/mipsboard)
set(mipsboard_cmake_dir lib/cmake/MipsBoard)

foreach(program boardsim flopbench usblink raytrace wordclock asciiballs randmean)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()
if(TARGET boardsim_man)
  install(FILES ${CMAKE_BINARY_DIR}/man/boardsim.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
foreach(dir sim sim/panel sim/python sim/recording board/runtime host/flopbench host/usblink host/demos)
  install(FILES ${dir}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR}/${dir})
endforeach()
install(FILES sim/DESIGN.md DESTINATION ${CMAKE_INSTALL_DOCDIR}/sim)
install(FILES host/demos/raytrace.png DESTINATION ${CMAKE_INSTALL_DOCDIR}/host/demos)
install(FILES sim/panel/panel.png sim/panel/panel-paused.png sim/panel/panel-ended.png DESTINATION ${CMAKE_INSTALL_DOCDIR}/sim/panel)
install(DIRECTORY examples/hello-board examples/cxx-board examples/board-pytest DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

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
       FILES \"${CMAKE_SOURCE_DIR}/host/usblink/70-usblink.rules\")")

if(MIPSBOARD_BUILD_BOARD)
  install(DIRECTORY ${board_sysroot}/include DESTINATION ${MIPSBOARD_SDK_DIR}/sysroot)
  install(FILES ${board_sysroot}/lib/libc.a ${board_sysroot}/lib/libm.a ${board_sysroot}/lib/libgcc_board.a
                ${board_sysroot}/lib/libstdc++.a ${board_sysroot}/lib/libsupc++.a ${board_sysroot}/lib/libgcc_eh.a
          DESTINATION ${MIPSBOARD_SDK_DIR}/sysroot/lib)
  install(FILES ${BOARD_BINARY_DIR}/runtime/libboard_runtime.a board/runtime/board.ld
          DESTINATION ${MIPSBOARD_SDK_DIR}/runtime)
  install(DIRECTORY board/runtime/include/ DESTINATION ${MIPSBOARD_SDK_DIR}/runtime/include)
  # The sources the runtime library's debug information names (board/runtime/CMakeLists.txt).
  install(DIRECTORY board/runtime/ DESTINATION ${MIPSBOARD_RUNTIME_SOURCE_DIR}
          FILES_MATCHING PATTERN "*.cpp" PATTERN "*.S" PATTERN "*.h" PATTERN "board.ld"
          PATTERN "tests" EXCLUDE PATTERN "cxxsupport.cpp" EXCLUDE)
  install(PROGRAMS tests/tools/board_check.py DESTINATION ${MIPSBOARD_SDK_DIR})

  configure_file(cmake/board-layout.cmake.in ${CMAKE_BINARY_DIR}/sdk/board-layout.cmake @ONLY)
  write_basic_package_version_file(${CMAKE_BINARY_DIR}/sdk/MipsBoardConfigVersion.cmake
    VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion ARCH_INDEPENDENT)
  install(FILES cmake/MipsBoardConfig.cmake cmake/BoardProgram.cmake cmake/BoardCoverage.cmake
                cmake/board-toolchain.cmake cmake/listing.cmake toolchain/board-flags.txt
                ${CMAKE_BINARY_DIR}/sdk/board-layout.cmake ${CMAKE_BINARY_DIR}/sdk/MipsBoardConfigVersion.cmake
          DESTINATION ${mipsboard_cmake_dir})
endif()
