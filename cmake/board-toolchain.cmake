# Toolchain file for the board: 32-bit little-endian MIPS-I (R3000), no FPU,
# non-PIC, gp-relative small data. Debian's mipsel-linux-gnu cross compiler is
# driven as a bare-metal compiler against the sysroot built in toolchain/.
#
# In the source tree the board sub-build passes BOARD_SYSROOT (and BOARDSIM).
# Installed with the SDK, board-layout.cmake beside this file names the
# installed sysroot and boardsim instead.
include(${CMAKE_CURRENT_LIST_DIR}/board-layout.cmake OPTIONAL)
# Named on the command line from an installed SDK, this file also lets a
# find_package(MipsBoard) after project() find the package it belongs to.
if(DEFINED MIPSBOARD_PREFIX AND NOT MipsBoard_DIR)
  set(MipsBoard_DIR ${CMAKE_CURRENT_LIST_DIR})
endif()
if(NOT BOARD_SYSROOT)
  message(FATAL_ERROR "board-toolchain.cmake: BOARD_SYSROOT is not set (the board sysroot built by toolchain/build-sysroot.sh)")
endif()
# Images run on boardsim wherever CMake runs a target: add_test, custom commands.
if(BOARDSIM)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${BOARDSIM})
endif()
set(MIPSBOARD_TOOLCHAIN TRUE)
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR mips)
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
set(CMAKE_TRY_COMPILE_PLATFORM_VARIABLES BOARD_SYSROOT)

set(cross mipsel-linux-gnu)
set(CMAKE_C_COMPILER ${cross}-gcc)
set(CMAKE_CXX_COMPILER ${cross}-g++)
set(CMAKE_ASM_COMPILER ${cross}-gcc)
set(CMAKE_AR ${cross}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${cross}-ranlib CACHE FILEPATH "")
set(CMAKE_OBJDUMP ${cross}-objdump CACHE FILEPATH "")
set(CMAKE_READELF ${cross}-readelf CACHE FILEPATH "")

set(board_flags_file ${CMAKE_CURRENT_LIST_DIR}/board-flags.txt)
if(NOT EXISTS ${board_flags_file})
  set(board_flags_file ${CMAKE_CURRENT_LIST_DIR}/../toolchain/board-flags.txt)
endif()
file(READ ${board_flags_file} board_flags)
string(STRIP "${board_flags}" board_flags)
execute_process(COMMAND ${cross}-gcc -print-file-name=include
                OUTPUT_VARIABLE gcc_include OUTPUT_STRIP_TRAILING_WHITESPACE)

# -g: images carry debug information for GDB and the profiler; it changes no code.
# The include folders are quoted: an SDK may live under a path with spaces.
# C++ finds the C++ library's headers first, as its <cstdlib> and the like
# include newlib's <stdlib.h> after themselves.
set(board_c_includes "-isystem \"${gcc_include}\" -isystem \"${BOARD_SYSROOT}/include\"")
set(board_cxx_includes
    "-isystem \"${BOARD_SYSROOT}/include/c++\" -isystem \"${BOARD_SYSROOT}/include/c++/mipsel-elf\"")
set(board_common "${board_flags} -g -nostdinc")
set(board_sections "-ffunction-sections -fdata-sections")
set(CMAKE_C_FLAGS_INIT "${board_common} ${board_c_includes} ${board_sections}")
# Exceptions, RTTI and destructors through __cxa_atexit, as on any C++
# target; -fno-exceptions -fno-rtti are the program's own choice.
set(CMAKE_CXX_FLAGS_INIT "${board_common} ${board_cxx_includes} ${board_c_includes} ${board_sections}")
set(CMAKE_ASM_FLAGS_INIT "${board_common} ${board_c_includes} ${board_sections}")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-nostdlib -nostartfiles -static -no-pie -Wl,--gc-sections -Wl,--build-id=none -Wl,--orphan-handling=warn")

set(CMAKE_FIND_ROOT_PATH ${BOARD_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

# The runtime, newlib and the compiler runtime call each other: link them as one group.
foreach(lang C CXX)
  set(CMAKE_${lang}_LINK_GROUP_USING_RESCAN "LINKER:--start-group" "LINKER:--end-group")
  set(CMAKE_${lang}_LINK_GROUP_USING_RESCAN_SUPPORTED TRUE)
endforeach()
