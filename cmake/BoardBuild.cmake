# Included from the top level: builds the board sysroot once and drives the
# cross build of everything under board/ as a sub-build with the board
# toolchain file. Board images land in build/board/, their tests join CTest.
include(ExternalProject)

set(BOARD_OUTPUT_DIR ${CMAKE_BINARY_DIR}/board)
# Passed on to the board sub-build (cmake/BoardProgram.cmake).
option(MIPSBOARD_COVERAGE "Board tests write coverage tracefiles; the target 'coverage' makes the report" OFF)

# The installed SDK keeps the runtime's sources here, below its prefix. The
# runtime's debug information names them as the Debian package installs them,
# under /usr; an SDK elsewhere tells GDB where they are (board.gdbinit,
# written by the MipsBoard package).
set(MIPSBOARD_RUNTIME_SOURCE_DIR share/mipsboard/src/runtime)
set(MIPSBOARD_RUNTIME_DEBUG_DIR /usr/${MIPSBOARD_RUNTIME_SOURCE_DIR})
set(MIPSBOARD_SYSROOT_DEBUG_DIR /usr/lib/mipsboard/sysroot)
set(BOARD_BINARY_DIR ${CMAKE_BINARY_DIR}/board-build)

if(BOARD_SYSROOT)
  set(board_sysroot ${BOARD_SYSROOT})
  add_custom_target(board_sysroot)
else()
  set(board_sysroot ${CMAKE_BINARY_DIR}/sysroot)
  set(tc ${CMAKE_SOURCE_DIR}/toolchain)
  file(GLOB libgcc_config ${tc}/libgcc-config/*.h ${tc}/unwind-config/*.h)
  # Rebuilt only when the script, the flags, the stub headers, the unwinder's
  # frame lookup or the Debian source tarballs change.
  add_custom_command(
    OUTPUT ${board_sysroot}/stamp
    COMMAND ${tc}/build-sysroot.sh ${board_sysroot}
    COMMAND ${CMAKE_COMMAND} -E touch ${board_sysroot}/stamp
    DEPENDS ${tc}/build-sysroot.sh ${tc}/board-flags.txt ${libgcc_config} ${tc}/unwind-board.c
            /usr/src/newlib/newlib-3.3.0.tar.xz /usr/src/gcc-12/gcc-12.2.0-dfsg.tar.xz
    COMMENT "Building the board sysroot (newlib 3.3.0, libgcc soft-float pieces, unwinder, libstdc++)"
    USES_TERMINAL)
  add_custom_target(board_sysroot DEPENDS ${board_sysroot}/stamp)
endif()

set(board_deps board_sysroot)
set(boardsim_path "")
if(TARGET boardsim)
  list(APPEND board_deps boardsim)
  set(boardsim_path ${CMAKE_BINARY_DIR}/bin/boardsim)
endif()

string(REPLACE ";" "|" board_only "${MIPSBOARD_ONLY}")
ExternalProject_Add(board
  LIST_SEPARATOR |
  SOURCE_DIR ${CMAKE_SOURCE_DIR}/board
  BINARY_DIR ${BOARD_BINARY_DIR}
  CMAKE_ARGS
    -DCMAKE_TOOLCHAIN_FILE=${CMAKE_SOURCE_DIR}/cmake/board-toolchain.cmake
    -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
    -DBOARD_SYSROOT=${board_sysroot}
    -DBOARD_OUTPUT_DIR=${BOARD_OUTPUT_DIR}
    -DBOARD_RUNTIME_DEBUG_DIR=${MIPSBOARD_RUNTIME_DEBUG_DIR}
    -DBOARD_SYSROOT_DEBUG_DIR=${MIPSBOARD_SYSROOT_DEBUG_DIR}
    -DBOARDSIM=${boardsim_path}
    -DPython3_EXECUTABLE=${Python3_EXECUTABLE}
    "-DMIPSBOARD_ONLY=${board_only}"
    -DMIPSBOARD_COVERAGE=${MIPSBOARD_COVERAGE}
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON
  USES_TERMINAL_BUILD ON
  DEPENDS ${board_deps})

# With -DMIPSBOARD_COVERAGE=ON the board programs' tests write their
# coverage, and `coverage` here makes the sub-build's report
# (build/board-build/coverage/html).
if(MIPSBOARD_COVERAGE)
  add_custom_target(coverage
    COMMAND ${CMAKE_COMMAND} --build ${BOARD_BINARY_DIR} --target coverage
    DEPENDS board
    USES_TERMINAL)
endif()

# The board sub-build registers its own tests; pull them into this CTest tree.
file(WRITE ${CMAKE_BINARY_DIR}/board-tests.cmake "subdirs(\"${BOARD_BINARY_DIR}\")\n")
set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${CMAKE_BINARY_DIR}/board-tests.cmake)
