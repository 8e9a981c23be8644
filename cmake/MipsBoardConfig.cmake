# CMake package of the installed board SDK: the board toolchain, the board
# runtime and its link layout, and the helpers board_add_program() and
# board_add_test() whose tests run the images on the installed boardsim.
#
#   cmake_minimum_required(VERSION 3.25)
#   find_package(MipsBoard REQUIRED)   # before project(): it selects the board toolchain
#   project(myprog LANGUAGES C)        # C, CXX and ASM as needed
#   enable_testing()
#   board_add_program(myprog SOURCES main.c)
#   board_add_test(NAME myprog.output IMAGE myprog GOLDEN ${CMAKE_CURRENT_SOURCE_DIR}/expected.txt)
#
# Configuring with -DCMAKE_TOOLCHAIN_FILE=<prefix>/lib/cmake/MipsBoard/board-toolchain.cmake
# works as well, and then find_package(MipsBoard) may also follow project().
include(${CMAKE_CURRENT_LIST_DIR}/board-layout.cmake)

get_property(_mipsboard_languages GLOBAL PROPERTY ENABLED_LANGUAGES)
if(NOT _mipsboard_languages)
  if(NOT CMAKE_TOOLCHAIN_FILE)
    set(CMAKE_TOOLCHAIN_FILE ${CMAKE_CURRENT_LIST_DIR}/board-toolchain.cmake)
  endif()
elseif(NOT MIPSBOARD_TOOLCHAIN)
  set(MipsBoard_FOUND FALSE)
  set(MipsBoard_NOT_FOUND_MESSAGE
      "find_package(MipsBoard) must come before project(), or configure with "
      "-DCMAKE_TOOLCHAIN_FILE=${CMAKE_CURRENT_LIST_DIR}/board-toolchain.cmake")
  string(JOIN "" MipsBoard_NOT_FOUND_MESSAGE ${MipsBoard_NOT_FOUND_MESSAGE})
  return()
endif()
unset(_mipsboard_languages)

include(${CMAKE_CURRENT_LIST_DIR}/BoardProgram.cmake)

# GDB finds the runtime's sources in this SDK, wherever it lies:
#   gdb-multiarch -x build/board.gdbinit build/myprog.elf
file(WRITE ${CMAKE_BINARY_DIR}/board.gdbinit
     "set substitute-path \"${MIPSBOARD_RUNTIME_DEBUG_DIR}\" \"${MIPSBOARD_RUNTIME_SOURCE_DIR}\"\n")
